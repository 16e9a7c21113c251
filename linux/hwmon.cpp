// Finding the hardware monitoring chips and their channels.
#include "hwmon.h"

#include <map>

namespace tlx {

namespace {
// Turns the hwmon folders into chip ids, channel names and labels. The folder that hwmonChips
// stores in each chip is where hwmonChannels and hwmonLabel look for attributes. Nothing is kept
// between calls, so each one reads the folders again.
const char *const kHwmon = "/sys/class/hwmon";
}

std::vector<HwmonChip> hwmonChips() {
    std::vector<HwmonChip> chips;
    std::map<std::string, int> seen;
    for (const std::string &entry : listFolder(kHwmon, "hwmon")) {
        std::string folder = std::string(kHwmon) + "/" + entry;
        std::string name;
        // Drivers before the hwmon core kept their attributes under device/.
        if (readAttr(folder + "/name", name) != OK) {
            folder += "/device";
            if (readAttr(folder + "/name", name) != OK) continue;
        }
        // Counts chips per name in listing order: two named coretemp become "coretemp" and
        // "coretemp#2". Folders without a readable name were skipped and use up no number.
        int count = ++seen[name];
        chips.push_back({count == 1 ? name : name + "#" + std::to_string(count), folder});
    }
    return chips;
}

std::vector<std::string> hwmonChannels(const HwmonChip &chip, const std::string &kind,
                                       const std::string &suffix) {
    std::vector<std::string> channels;
    std::string tail = "_" + suffix;
    for (const std::string &file : listFolder(chip.folder, kind)) {
        // The size test comes first so that the subtraction cannot wrap, and it leaves room for a
        // number.
        if (file.size() <= kind.size() + tail.size() ||
            file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::string channel = file.substr(0, file.size() - tail.size());
        // Drops longer names: with suffix "alarm", temp1_crit_alarm leaves "temp1_crit", which is
        // no channel.
        if (channel.find_first_not_of("0123456789", kind.size()) != std::string::npos) continue;
        channels.push_back(channel);
    }
    return channels;
}

std::string hwmonLabel(const HwmonChip &chip, const std::string &channel,
                       const std::string &fallback) {
    std::string label;
    if (readAttr(chip.folder + "/" + channel + "_label", label) == OK && !label.empty())
        return label;
    return fallback;
}

}  // namespace tlx
