// The kernel's hardware monitoring chips (/sys/class/hwmon), as the sensor,
// fan and chassis intrusion families find them.
#pragma once

#include <string>
#include <vector>

#include "linux_lib.h"

namespace tlx {

struct HwmonChip {
    std::string id;      // the chip's "name", "#2" and on for a second chip of that name
    std::string folder;  // where its attributes are: hwmonN, or hwmonN/device for older drivers
};

// Every chip, in the order of the hwmonN numbers.
std::vector<HwmonChip> hwmonChips();

// The chip's attributes "<kind><n>_<suffix>" (temp1_input ...): the channels
// `kind` + n for which that file exists, in natural order.
std::vector<std::string> hwmonChannels(const HwmonChip &chip, const std::string &kind,
                                       const std::string &suffix);

// The channel's label file, or `fallback` when it has none.
std::string hwmonLabel(const HwmonChip &chip, const std::string &channel,
                       const std::string &fallback);

}  // namespace tlx
