// Batteries: every /sys/class/power_supply entry of type "Battery". The
// kernel's micro-units become the platform's: mV, mWh, mW and seconds. A
// battery that reports charge (µAh) rather than energy (µWh) is converted
// with its design voltage.
#include <algorithm>
#include <cmath>

#include "linux_lib.h"

namespace tlx {
namespace {

const std::string kSupplies = "/sys/class/power_supply/";

// A slot number is an index into `batteries`, whose `discovered` is in turn an index into `found`.
// The two lists belong together and must be replaced together.
struct BatteryState {
    std::vector<Discovered> found;
    std::vector<Listed> batteries;
} state;

const char *const kMembers[] = {"batteries", nullptr};

// The folder name serves as both id and default name. arrange then applies the board's own list,
// if it has one, which may reorder, rename or leave out what was found.
void init(json_t *board, BoardErrors &errors) {
    for (const std::string &name : listFolder(kSupplies)) {
        std::string type;
        if (readAttr(kSupplies + name + "/type", type) == OK && type == "Battery")
            state.found.push_back({name, name, kSupplies + name + "/"});
    }
    state.batteries = arrange(board, "batteries", state.found, errors);
    // Slots and the count are int8_t in the interface, so 127 is the most that can be told.
    if (state.batteries.size() > 127) state.batteries.resize(127);
}

// init appends to `found`, so the lists must be emptied before it runs again or the batteries
// would be there twice.
void release() {
    state = {};
}

TLX_FAMILY(batteries, {"batteries", kMembers, init, release});

// Null for a slot out of range, for a listed battery that was not found, and for one whose folder
// has gone since init, which is why the file is looked for on each call. The pointer is into
// `state` and ends with release.
const std::string *folderOf(int8_t slot) {
    if (slot < 0 || slot >= static_cast<int>(state.batteries.size())) return nullptr;
    int index = state.batteries[static_cast<size_t>(slot)].discovered;
    if (index < 0) return nullptr;
    const std::string &folder = state.found[static_cast<size_t>(index)].path;
    return exists(folder + "type") ? &folder : nullptr;
}

// An attribute in micro-units, or -1 when the battery does not have it.
int64_t micro(const std::string &folder, const char *name) {
    int64_t value;
    return readInt(folder + name, value) == OK ? value : -1;
}

// 11400000 µV gives 11400 mV. A missing attribute, -1, becomes 0.
int32_t milli(int64_t value) {
    return value < 0 ? 0 : static_cast<int32_t>(value / 1000);
}

// mWh of an energy_* attribute, or of its charge_* twin times the voltage.
int32_t energy(const std::string &folder, const char *what) {
    int64_t e = micro(folder, ("energy_" + std::string(what)).c_str());
    if (e >= 0) return milli(e);
    int64_t charge = micro(folder, ("charge_" + std::string(what)).c_str());
    int64_t volts = micro(folder, "voltage_min_design");
    // The design voltage comes first because it is fixed; the present one moves with the charge
    // and would make the capacity seem to change.
    if (volts < 0) volts = micro(folder, "voltage_now");
    if (charge < 0 || volts < 0) return 0;
    // µAh times µV is 1e-12 Wh, so 1e9 leads to mWh: 4000000 µAh at 11400000 µV gives 45600 mWh.
    // The product is taken in double, which large values cannot overflow.
    return static_cast<int32_t>(static_cast<double>(charge) * static_cast<double>(volts) / 1e9);
}

// mW drawn or put in; from the current times the voltage where there is no power.
int64_t powerMw(const std::string &folder) {
    int64_t p = micro(folder, "power_now");
    if (p >= 0) return p / 1000;
    // 1500000 µA at 12000000 µV gives 18000 mW. When a value is missing the result is 0, the same
    // as for an idle battery.
    int64_t current = micro(folder, "current_now"), volts = micro(folder, "voltage_now");
    if (current < 0 || volts < 0) return 0;
    return static_cast<int64_t>(static_cast<double>(current) * static_cast<double>(volts) / 1e9);
}

bool onExternalPower() {
    for (const std::string &name : listFolder(kSupplies)) {
        std::string type;
        int64_t online;
        if (readAttr(kSupplies + name + "/type", type) != OK || type == "Battery") continue;
        // A supply without an "online" attribute is passed over; one supply with a non-zero value
        // is enough.
        if (readInt(kSupplies + name + "/online", online) == OK && online) return true;
    }
    return false;
}

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetBatteryCount(uint32_t, int8_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int8_t>(state.batteries.size());
        return OK;
    });
}

uint32_t TolviGetBatteryInfo(uint32_t, int8_t slotNr, BatteryInfoRecord *info) {
    return guarded([&] {
        if (!info) return NO_BUFFER;
        const std::string *folder = folderOf(slotNr);
        if (!folder) return NO_DEVICE;
        // Filled locally and copied out at the end, so an early return leaves the caller's record
        // untouched.
        BatteryInfoRecord r{};
        std::string text;
        copyText(r.deviceName, state.batteries[static_cast<size_t>(slotNr)].name);
        if (readAttr(*folder + "model_name", text) == OK && !text.empty())
            copyText(r.deviceName, text);
        // Cleared before each read whose result is ignored, so that a failed read gives an empty
        // field and not the text of the attribute before it.
        text.clear();
        readAttr(*folder + "technology", text);
        copyText(r.type, text);
        text.clear();
        readAttr(*folder + "serial_number", text);
        copyText(r.serialNumber, text);
        r.designedVoltage = milli(micro(*folder, "voltage_min_design"));
        r.designedCapacity = energy(*folder, "full_design");
        r.fullyChargedCapacity = energy(*folder, "full");
        // A plain count, not micro-units; micro is used here for its -1 when the attribute is
        // missing. The time and the percentage in TolviGetBatteryState are read the same way.
        int64_t cycles = micro(*folder, "cycle_count");
        r.cycleCount = cycles < 0 ? 0 : static_cast<int32_t>(cycles);
        *info = r;
        return OK;
    });
}

uint32_t TolviGetBatteryState(uint32_t, int8_t slotNr, BatteryStateRecord *stateOut) {
    return guarded([&] {
        if (!stateOut) return NO_BUFFER;
        const std::string *folder = folderOf(slotNr);
        if (!folder) return NO_DEVICE;
        std::string status;
        // The status is the one attribute this call cannot do without: its error is returned,
        // while other missing values become 0 or -1.
        if (uint32_t result = readAttr(*folder + "status", status)) return result;
        bool charging = status == "Charging";
        bool discharging = status == "Discharging";
        BatteryStateRecord r{};
        // 1 stands for external power. A status such as "Full" counts as that even when no supply
        // says it is online.
        r.powerState = onExternalPower() || !discharging ? 1 : 0;
        // The sign is dropped here and set again from the status below, so `rate` is negative
        // exactly when the battery discharges at a measurable power.
        int64_t mw = std::abs(powerMw(*folder));
        int32_t now = energy(*folder, "now"), full = energy(*folder, "full");
        r.remainingCapacity = now;
        r.currentVoltage = milli(micro(*folder, "voltage_now"));
        r.rate = static_cast<int32_t>(discharging ? -mw : mw);
        // 45600 mWh at 11400 mW last 14400 s. 3600LL makes the product 64 bits wide, the test of
        // mw prevents a division by zero, and -1 means unknown.
        r.fullBatteryRemainingTime =
            discharging && mw > 0 ? static_cast<int32_t>(full * 3600LL / mw) : -1;
        // The kernel's own estimate is preferred; without it the time is worked out from the
        // energy left, as above.
        int64_t toEmpty = micro(*folder, "time_to_empty_now");
        if (!discharging)
            r.remainingTime = -1;
        else if (toEmpty >= 0)
            r.remainingTime = static_cast<int32_t>(toEmpty);
        else
            r.remainingTime = mw > 0 ? static_cast<int32_t>(now * 3600LL / mw) : -1;
        int64_t percent = micro(*folder, "capacity");
        // Without a "capacity" attribute, 22800 of 45600 mWh gives 50. If `full` is unknown too,
        // percent stays -1 and sets no level bit.
        if (percent < 0 && full > 0) percent = now * 100LL / full;
        // The bits add up: 3 percent while charging gives 2 + 4 + 8 = 14, and from 33 to 66
        // percent no level bit is set.
        if (percent > 66) r.chargeState |= 1;
        if (percent >= 0 && percent < 33) r.chargeState |= 2;
        if (percent >= 0 && percent < 5) r.chargeState |= 4;
        if (charging) r.chargeState |= 8;
        *stateOut = r;
        return OK;
    });
}

}  // extern "C"
