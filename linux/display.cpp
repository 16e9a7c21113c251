// Displays: every /sys/class/backlight device. The backlight value is a
// percentage of the device's max_brightness, read from actual_brightness
// (brightness where the driver has no other) and written to brightness.
#include <cmath>

#include "linux_lib.h"

namespace tlx {
namespace {

// Lets C callers read and set a panel's brightness by its number in the list. init fills the
// shared state with the folders found and the list arranged from the board description, and
// release empties it. Both backlight calls go through find, which turns the number into a folder
// and that device's maximum, and then convert between percent and raw units. No reading is cached.
const std::string kBacklight = "/sys/class/backlight/";

struct DisplayState {
    std::vector<Discovered> found;
    std::vector<Listed> displays;
} state;

const char *const kMembers[] = {"displays", nullptr};

void init(json_t *board, BoardErrors &errors) {
    for (const std::string &name : listFolder(kBacklight))
        state.found.push_back({name, name, kBacklight + name + "/"});
    state.displays = arrange(board, "displays", state.found, errors);
}

void release() {
    state = {};
}

TLX_FAMILY(display, {"displays", kMembers, init, release});

// A listed entry with a negative discovered index still counts as a display but gives NO_DEVICE
// here. OK means max is above zero, so callers can divide by it.
uint32_t find(int32_t nr, std::string &folder, int64_t &max) {
    if (nr < 0 || nr >= static_cast<int32_t>(state.displays.size())) return NO_DEVICE;
    int index = state.displays[static_cast<size_t>(nr)].discovered;
    if (index < 0) return NO_DEVICE;
    folder = state.found[static_cast<size_t>(index)].path;
    if (uint32_t status = readInt(folder + "max_brightness", max)) return status;
    return max > 0 ? OK : KERNEL_ERROR;
}

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetDisplayCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int32_t>(state.displays.size());
        return OK;
    });
}

uint32_t TolviGetBacklightValue(uint32_t, int32_t displayNr, int32_t *value) {
    return guarded([&] {
        if (!value) return NO_BUFFER;
        std::string folder;
        int64_t max, now;
        if (uint32_t status = find(displayNr, folder, max)) return status;
        uint32_t status = readInt(folder + "actual_brightness", now);
        if (status != OK && (status = readInt(folder + "brightness", now)) != OK) return status;
        *value = static_cast<int32_t>(
            std::lround(static_cast<double>(now) * 100.0 / static_cast<double>(max)));
        return OK;
    });
}

uint32_t TolviSetBacklightValue(uint32_t, int32_t displayNr, int32_t value) {
    return guarded([&] {
        std::string folder;
        int64_t max;
        if (uint32_t status = find(displayNr, folder, max)) return status;
        // Checked after find, so a bad number with a bad value reports the missing device.
        if (value < 0 || value > 100) return BAD_VALUE;
        // With a maximum of 7, 50 percent is 3.5 and is written as 4, which reads back as 57.
        int64_t raw = std::llround(static_cast<double>(value) * static_cast<double>(max) / 100.0);
        return writeAttr(folder + "brightness", std::to_string(raw));
    });
}

}  // extern "C"
