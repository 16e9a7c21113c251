// The memory devices (type 17) of the SMBIOS tables the firmware gives the
// kernel (/sys/firmware/dmi/tables/DMI).
#pragma once

#include <string>
#include <vector>

#include "linux_lib.h"

namespace tlx {

struct MemoryModule {
    int32_t sizeMb = 0;
    int32_t speed = 0;  // MT/s, the configured speed when given
    std::string type;   // "DDR4", ...
    std::string manufacturer, partNumber, serialNumber;
};

// The installed modules (empty slots left out); NO_DEVICE without tables,
// ACCESS_DENIED when they are readable by root only and the service is not.
uint32_t readMemoryModules(std::vector<MemoryModule> &modules);

// The same over a table's bytes, for the parser alone.
void parseMemoryModules(const std::string &table, std::vector<MemoryModule> &modules);

}  // namespace tlx
