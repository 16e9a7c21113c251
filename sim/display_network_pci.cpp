// The simulated displays with their backlight, and the network and PCI
// devices. A backlight value set is the value read back; the library keeps
// whatever 32-bit value it is given.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

// Serves three lists read from the board: backlight values, network devices and PCI devices.
// `load` empties and refills them together, and the count and list functions report what it
// stored. After loading, just the backlights change: `getBacklight` and `setBacklight` both reach
// the stored value through `backlightOf`, with the position in the vector as the display number. A
// value that was set lasts until the next load.
struct DisplayNetworkPciState {
    std::vector<int32_t> backlights;  // one per display
    std::vector<NetworkDeviceRecord> networkDevices;
    std::vector<PciDeviceRecord> pciDevices;
} state;

// Network speeds are in Mbit/s; the second port has no link.
const char *const kDemo = R"({
  "displays": [{"backlight": 80}, {"backlight": 100}],
  "networkDevices": [
    {"ip": "192.168.10.42", "mac": "00-1B-3F-52-A0-17", "speed": 1000,
     "deviceName": "Intel I210 Gigabit Ethernet"},
    {"ip": "0.0.0.0", "mac": "00-1B-3F-52-A0-18", "speed": 0,
     "deviceName": "Velmora GbE MAC"}
  ],
  "pciDevices": [
    {"domain": 0, "bus": 0, "slot": 0, "funct": 0, "deviceId": 256, "vendorId": 7978,
     "classId": 394240, "deviceName": "TOLVI PCIe Root Port", "vendorName": "Velmora Systems",
     "className": "PCI bridge"},
    {"domain": 0, "bus": 1, "slot": 0, "funct": 0, "deviceId": 5427, "vendorId": 32902,
     "classId": 131072, "deviceName": "I210 Gigabit Network Connection",
     "vendorName": "Intel Corporation", "className": "Ethernet controller"},
    {"domain": 0, "bus": 2, "slot": 0, "funct": 0, "deviceId": 1554, "vendorId": 6945,
     "classId": 67073, "deviceName": "ASM1062 Serial ATA Controller",
     "vendorName": "ASMedia Technology Inc.", "className": "SATA controller"}
  ]
})";

void load(json_t *board, BoardErrors &errors) {
    state = {};
    json_t *displays = readArray(board, "displays", "", errors);
    for (size_t i = 0; i < json_array_size(displays); i++) {
        json_t *display = json_array_get(displays, i);
        std::string path = "displays[" + std::to_string(i) + "]";
        // The mistake is reported, but the display still gets an entry below, so the displays
        // after it keep their numbers.
        if (!json_is_object(display)) errors.add(path, "expected an object");
        // A display without a value starts at 100. The limits are those of int32_t, the same range
        // that `setBacklight` accepts.
        state.backlights.push_back(static_cast<int32_t>(
            readInteger(display, "backlight", 100, INT32_MIN, INT32_MAX, path, errors)));
    }
    state.networkDevices = loadRecords<NetworkDeviceRecord>(board, "networkDevices", errors);
    state.pciDevices = loadRecords<PciDeviceRecord>(board, "pciDevices", errors);
}

// Returns a pointer into the vector so that one lookup serves both reading and writing. Use it at
// once: a load refills the vector and leaves old pointers dangling.
int32_t *backlightOf(int32_t displayNr) {
    return deviceAt(state.backlights, displayNr);
}

uint32_t displayCount(int32_t *count) {
    *count = static_cast<int32_t>(state.backlights.size());
    return 0;
}

uint32_t getBacklight(int32_t displayNr, int32_t *value) {
    int32_t *backlight = backlightOf(displayNr);
    // For an unknown display the client's variable is left untouched.
    if (!backlight) return SIM_NO_DEVICE;
    *value = *backlight;
    return 0;
}

// The value is not checked against a percentage: -5 is stored and read back as -5.
uint32_t setBacklight(int32_t displayNr, int32_t value) {
    int32_t *backlight = backlightOf(displayNr);
    if (!backlight) return SIM_NO_DEVICE;
    *backlight = value;
    return 0;
}

uint32_t networkDeviceCount(int32_t *count) {
    *count = static_cast<int32_t>(state.networkDevices.size());
    return 0;
}

// The stored records already have the client's type, so the vector goes to `fillList` as it is.
// `networkDeviceCount` gives the length a buffer needs for the full list.
uint32_t networkDeviceList(NetworkDeviceRecord *devices, int32_t count) {
    return fillList(state.networkDevices, devices, count);
}

uint32_t pciDeviceCount(int32_t *count) {
    *count = static_cast<int32_t>(state.pciDevices.size());
    return 0;
}

uint32_t pciDeviceList(PciDeviceRecord *devices, int32_t count) {
    return fillList(state.pciDevices, devices, count);
}

}  // namespace

// The extern declaration gives the const object external linkage, which the list of families needs
// to refer to it.
extern const SimFamily displayNetworkPciFamily;
const SimFamily displayNetworkPciFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetDisplayCount(uint32_t zero, int32_t *count) {
    return enter<displayCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetBacklightValue(uint32_t zero, int32_t displayNr, int32_t *value) {
    return enter<getBacklight>(__func__, {In, In, Out}, zero, displayNr, value);
}

// The new value travels as a plain input, so the client learns the stored one through
// `TolviGetBacklightValue`.
uint32_t TolviSetBacklightValue(uint32_t zero, int32_t displayNr, int32_t value) {
    return enter<setBacklight>(__func__, {In, In, In}, zero, displayNr, value);
}

uint32_t TolviGetNetworkDeviceCount(uint32_t zero, int32_t *count) {
    return enter<networkDeviceCount>(__func__, {In, Out}, zero, count);
}

// `List(2)` points to `count`, the argument at position 2 counted from zero.
uint32_t TolviGetNetworkDeviceList(uint32_t zero, NetworkDeviceRecord *devices, int32_t count) {
    return enter<networkDeviceList>(__func__, {In, List(2), In}, zero, devices, count);
}

uint32_t TolviGetPciDeviceCount(uint32_t zero, int32_t *count) {
    return enter<pciDeviceCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetPciDeviceList(uint32_t zero, PciDeviceRecord *devices, int32_t count) {
    return enter<pciDeviceList>(__func__, {In, List(2), In}, zero, devices, count);
}

}  // extern "C"
