// The simulated batteries: fixed data from the board, and a state that runs
// through charge cycles. Each battery discharges to its low mark, charges on
// external power to full, and discharges again, at its board rates.
//
// State codes as the board's platform reports power: "powerState" is the AC
// line status (0 on battery, 1 on external power); "chargeState" holds the
// flags 1 high (above 66%), 2 low (below 33%), 4 critical (below 5%) and
// 8 charging. Capacities are in mWh, rates in mW (negative while
// discharging), voltages in mV, times in seconds (-1 while charging).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

struct Battery {
    BatteryInfoRecord info{};
    double startCharge = 0;  // percent of the full charge at initialisation
    bool startCharging = false;
    double dischargeRate = 0;  // mW
    double chargeRate = 0;     // mW
    double lowCharge = 0;      // percent at which external power returns
};

std::vector<Battery> batteries;

const char *const kDemo = R"({
  "batteries": [
    {"info": {"deviceName": "BAT0", "type": "Li-ion", "serialNumber": "VLM-BP3S2P-00481",
              "designedVoltage": 11100, "designedCapacity": 48840,
              "fullyChargedCapacity": 45120, "cycleCount": 137},
     "charge": 85, "charging": false, "dischargeRate": 9600, "chargeRate": 24000,
     "lowCharge": 20}
  ]
})";

void load(json_t *board, BoardErrors &errors) {
    batteries.clear();
    json_t *list = readArray(board, "batteries", "", errors);
    if (json_array_size(list) > 127)
        errors.add("batteries", "at most 127 batteries: the count is a signed 8-bit value");
    for (size_t i = 0; i < json_array_size(list) && i < 127; i++) {
        json_t *object = json_array_get(list, i);
        std::string path = "batteries[" + std::to_string(i) + "]";
        if (!json_is_object(object)) {
            errors.add(path, "expected an object");
            continue;
        }
        Battery b;
        if (json_t *info = json_object_get(object, "info"))
            writeRecord(b.info, info, path + ".info", errors);
        b.startCharge = readInteger(object, "charge", 100, 0, 100, path, errors);
        json_t *charging = json_object_get(object, "charging");
        if (charging && !json_is_boolean(charging))
            errors.add(path + ".charging", "expected true or false");
        b.startCharging = json_is_true(charging);
        b.dischargeRate = readInteger(object, "dischargeRate", 5000, 1, INT32_MAX, path, errors);
        b.chargeRate = readInteger(object, "chargeRate", 10000, 1, INT32_MAX, path, errors);
        b.lowCharge = readInteger(object, "lowCharge", 20, 0, 99, path, errors);
        batteries.push_back(b);
    }
}

struct Moment {
    double remaining;  // mWh
    bool charging;
};

// Where the battery stands `seconds` after initialisation. The cycle starts
// full and discharging: down to the low mark, then up to full again.
Moment momentAt(const Battery &b, double seconds) {
    constexpr double kSecondsPerHour = 3600;
    double full = b.info.fullyChargedCapacity;
    if (full <= 0) return {0, false};
    double low = full * b.lowCharge / 100;
    double start = full * b.startCharge / 100;

    if (b.startCharging || start <= low) {
        double untilFull = (full - start) / b.chargeRate * kSecondsPerHour;
        if (seconds < untilFull) return {start + b.chargeRate * seconds / kSecondsPerHour, true};
        seconds -= untilFull;
    } else {
        seconds += (full - start) / b.dischargeRate * kSecondsPerHour;
    }
    double dischargeTime = (full - low) / b.dischargeRate * kSecondsPerHour;
    double chargeTime = (full - low) / b.chargeRate * kSecondsPerHour;
    double p = std::fmod(seconds, dischargeTime + chargeTime);
    if (p < dischargeTime) return {full - b.dischargeRate * p / kSecondsPerHour, false};
    return {low + b.chargeRate * (p - dischargeTime) / kSecondsPerHour, true};
}

int32_t chargeFlags(double percent, bool charging) {
    int32_t flags = charging ? 8 : 0;
    if (percent > 66) flags |= 1;
    if (percent < 33) flags |= 2;
    if (percent < 5) flags |= 4;
    return flags;
}

int32_t clamped(double value) {
    return static_cast<int32_t>(std::lround(std::clamp<double>(value, INT32_MIN, INT32_MAX)));
}

const Battery *battery(int8_t slotNr) {
    return deviceAt(batteries, slotNr);
}

uint32_t batteryCount(int8_t *count) {
    *count = static_cast<int8_t>(batteries.size());
    return 0;
}

uint32_t batteryInfo(int8_t slotNr, BatteryInfoRecord *info) {
    const Battery *b = battery(slotNr);
    if (!b) return SIM_NO_DEVICE;
    *info = b->info;
    return 0;
}

uint32_t batteryState(int8_t slotNr, BatteryStateRecord *out) {
    const Battery *b = battery(slotNr);
    if (!b) return SIM_NO_DEVICE;
    Moment now = momentAt(*b, secondsSinceInit());
    double full = b->info.fullyChargedCapacity;
    double fraction = full > 0 ? now.remaining / full : 0;
    double voltage = b->info.designedVoltage * (0.90 + 0.22 * fraction + (now.charging ? 0.02 : 0));
    *out = BatteryStateRecord{
        .powerState = now.charging ? 1 : 0,
        .fullBatteryRemainingTime = clamped(std::max(full, 0.0) / b->dischargeRate * 3600),
        .remainingTime = now.charging ? -1 : clamped(now.remaining / b->dischargeRate * 3600),
        .remainingCapacity = clamped(now.remaining),
        .currentVoltage = clamped(voltage),
        .rate = clamped(now.charging ? b->chargeRate : -b->dischargeRate),
        .chargeState = chargeFlags(fraction * 100, now.charging),
    };
    return 0;
}

}  // namespace

extern const SimFamily batteriesFamily;
const SimFamily batteriesFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetBatteryCount(uint32_t zero, int8_t *count) {
    return enter<batteryCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetBatteryInfo(uint32_t zero, int8_t slotNr, BatteryInfoRecord *info) {
    return enter<batteryInfo>(__func__, {In, In, Rec}, zero, slotNr, info);
}

uint32_t TolviGetBatteryState(uint32_t zero, int8_t slotNr, BatteryStateRecord *state) {
    return enter<batteryState>(__func__, {In, In, Rec}, zero, slotNr, state);
}

}  // extern "C"
