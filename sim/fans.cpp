// The simulated fans. Each fan runs in one of three modes, and its speed
// follows from the mode at the moment it is read:
//   0 manual:         PWM as set; the speed is in proportion to it
//   1 manual by rpm:  the speed as set (at most the fan's top speed); PWM follows
//   2 thermal cruise: PWM rises with its temperature sensor across the band
//                     target +- tolerance, from the cruise minimum to full
// The CPU fan and the system fan are numbered fans named by the board.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {

// The fans' temperatures come from the temperature sensors.
bool temperatureReading(int64_t sensorNr, double &celsius);

namespace {

// Stores each fan's settings and works out its speed from them on request. The setters change just
// the mode and that mode's setting; `speedOf` turns these into PWM and rpm whenever the client
// reads, so there is no stored speed to keep up to date. A cruising fan also asks the temperature
// sensors at that moment. The calls for the CPU and system fan look up their fan number in `state`
// and then share the code of the numbered calls, so both ways act on the same fan.
enum FanMode : uint8_t { kManual = 0, kManualRpm = 1, kThermalCruise = 2 };

// Below the band a cruising fan keeps turning, at a quarter of full PWM.
constexpr double kCruiseMinPwm = 64;
// A double, so that the divisions by it keep their fractions.
constexpr double kFullPwm = 255;

// Each mode has its own settings, and changing the mode leaves those of the others in place. The
// initial values here are also the defaults that `load` uses for missing fields.
struct Fan {
    FanRecord record{};  // the name and power mode; speed and method come from the mode
    // 64 bits wide because the board may give any value up to that of a uint32_t.
    int64_t maxRpm = 3000;
    uint8_t mode = kManual;
    uint8_t pwm = 128;  // of manual mode
    int64_t targetRpm = 1500;
    int64_t targetTemp = 50;
    int64_t toleranceTemp = 5;
    // Not checked at loading; `cruisePwm` deals with a sensor that gives no reading.
    int64_t tempSensor = 0;
};

struct FanState {
    std::vector<Fan> fans;
    // A fan number, or -1 when the board names no such fan.
    int64_t cpuFan = -1;
    int64_t systemFan = -1;
} state;

const char *const kDemo = R"({
  "fans": [
    {"name": "CPU fan", "maxRpm": 4800, "mode": 2, "pwm": 128, "targetRpm": 2400,
     "targetTemp": 55, "toleranceTemp": 5, "tempSensor": 0, "powerMode": 1},
    {"name": "System fan", "maxRpm": 2200, "mode": 0, "pwm": 140, "targetRpm": 1200,
     "targetTemp": 40, "toleranceTemp": 4, "tempSensor": 2, "powerMode": 1},
    {"name": "Chassis fan", "maxRpm": 1800, "mode": 1, "pwm": 100, "targetRpm": 900,
     "targetTemp": 40, "toleranceTemp": 4, "tempSensor": 2, "powerMode": 0}
  ],
  "cpuFan": 0,
  "systemFan": 1
})";

// The limits for settings that the client can also change, as it passes them as int32_t.
constexpr int64_t kS32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kS32Max = std::numeric_limits<int32_t>::max();

void load(json_t *board, BoardErrors &errors) {
    state = {};
    json_t *fans = readArray(board, "fans", "", errors);
    for (size_t i = 0; i < json_array_size(fans); i++) {
        std::string path = "fans[" + std::to_string(i) + "]";
        json_t *object = json_array_get(fans, i);
        if (!json_is_object(object)) {
            errors.add(path, "expected an object");
            continue;
        }
        Fan fan;
        // A fallback such as "Fan 2", written first so that a name from the board replaces it.
        std::snprintf(fan.record.name, sizeof fan.record.name, "Fan %zu", i);
        if (json_t *name = json_object_get(object, "name"))
            storeValue(FieldType::Text, fan.record.name, name, path + ".name", errors);
        fan.record.powerMode =
            static_cast<uint8_t>(readInteger(object, "powerMode", 1, 0, 255, path, errors));
        // The upper limit is what `Speed::rpm` can hold.
        fan.maxRpm = readInteger(object, "maxRpm", fan.maxRpm, 0, UINT32_MAX, path, errors);
        // The limits match `FanMode`, so the switch in `speedOf` meets no other value.
        fan.mode = static_cast<uint8_t>(readInteger(object, "mode", kManual, 0, 2, path, errors));
        fan.pwm = static_cast<uint8_t>(readInteger(object, "pwm", fan.pwm, 0, 255, path, errors));
        fan.targetRpm =
            readInteger(object, "targetRpm", fan.targetRpm, kS32Min, kS32Max, path, errors);
        fan.targetTemp =
            readInteger(object, "targetTemp", fan.targetTemp, kS32Min, kS32Max, path, errors);
        fan.toleranceTemp =
            readInteger(object, "toleranceTemp", fan.toleranceTemp, kS32Min, kS32Max, path, errors);
        fan.tempSensor = readInteger(object, "tempSensor", fan.tempSensor, path, errors);
        state.fans.push_back(fan);
    }
    // Stored without comparing it to the number of fans; the number is looked up at each call.
    state.cpuFan = readInteger(board, "cpuFan", -1, "", errors);
    state.systemFan = readInteger(board, "systemFan", -1, "", errors);
}

// Takes 64 bits so that the client's fan numbers and the board's stored ones both go through one
// lookup.
Fan *find(int64_t fanNr) {
    return deviceAt(state.fans, fanNr);
}

// For a target of 55 and a tolerance of 5 the band runs from 50 to 60. A reading of 55 lies
// halfway and gives 64 + 0.5 * 191 = 159.5.
double cruisePwm(const Fan &fan) {
    double celsius;
    // A fan that cannot read its temperature runs at full speed: the safe side.
    if (!temperatureReading(fan.tempSensor, celsius)) return kFullPwm;
    // The sign is dropped, so a negative tolerance gives the same band rather than one with its
    // ends swapped.
    double tolerance = std::abs(static_cast<double>(fan.toleranceTemp));
    double low = static_cast<double>(fan.targetTemp) - tolerance;
    double high = static_cast<double>(fan.targetTemp) + tolerance;
    if (celsius <= low) return kCruiseMinPwm;
    // Together with the test above, this keeps a zero tolerance away from the division below: the
    // band has no width then, and the fan switches from minimum to full just above the target.
    if (celsius >= high) return kFullPwm;
    return kCruiseMinPwm + (celsius - low) / (high - low) * (kFullPwm - kCruiseMinPwm);
}

// Both values from one calculation, so that they belong to the same moment.
struct Speed {
    uint8_t pwm;
    uint32_t rpm;
};

Speed speedOf(const Fan &fan) {
    double top = static_cast<double>(fan.maxRpm);
    auto atPwm = [&](double pwm) {
        // The PWM is rounded before the speed is worked out, so the reported pair agrees. A cruise
        // PWM of 159.5 becomes 160, and a top speed of 4800 then gives 3012 rpm.
        uint8_t rounded = static_cast<uint8_t>(std::lround(pwm));
        return Speed{rounded, static_cast<uint32_t>(std::llround(top * rounded / kFullPwm))};
    };
    switch (fan.mode) {
        case kManualRpm: {
            // Limited here and not when set, so the stored target stays as the client gave it. A
            // negative target means a standing fan.
            int64_t rpm = std::clamp<int64_t>(fan.targetRpm, 0, fan.maxRpm);
            // A top speed of 0 would otherwise divide by zero. A target of 900 with a top speed of
            // 1800 gives 127.5, rounded to 128.
            double pwm = fan.maxRpm ? static_cast<double>(rpm) * kFullPwm / top : 0;
            return {static_cast<uint8_t>(std::lround(pwm)), static_cast<uint32_t>(rpm)};
        }
        case kThermalCruise:
            return atPwm(cruisePwm(fan));
        // Manual mode: a PWM of 140 with a top speed of 2200 reads as 1208 rpm.
        default:
            return atPwm(fan.pwm);
    }
}

uint32_t fanCount(int32_t *count) {
    *count = static_cast<int32_t>(state.fans.size());
    return 0;
}

// Fills as many records as the board has fans, at most `count`; the rest of
// the caller's buffer is left as it was.
uint32_t fanList(FanRecord *records, int32_t count) {
    // A null buffer or a count of 0 or less copies nothing and still returns 0.
    for (int32_t i = 0; records && i < count && i < static_cast<int32_t>(state.fans.size()); i++) {
        const Fan &fan = state.fans[static_cast<size_t>(i)];
        Speed speed = speedOf(fan);
        // The whole record is copied first; in the other order it would overwrite the three values
        // worked out below.
        records[i] = fan.record;
        records[i].rpm = speed.rpm;
        records[i].pwm = speed.pwm;
        records[i].method = fan.mode;
    }
    return 0;
}

uint32_t fanSpeed(int32_t fanNr, uint8_t *pwm, int32_t *rpm) {
    const Fan *fan = find(fanNr);
    if (!fan) return SIM_NO_DEVICE;
    // Called once for both results. Two calls could see different temperatures and return a PWM
    // and a speed that do not match.
    Speed speed = speedOf(*fan);
    *pwm = speed.pwm;
    *rpm = static_cast<int32_t>(speed.rpm);
    return 0;
}

uint32_t fanMode(int32_t fanNr, uint8_t *mode) {
    const Fan *fan = find(fanNr);
    if (!fan) return SIM_NO_DEVICE;
    *mode = fan->mode;
    return 0;
}

// Also ends a thermal cruise or a speed target. An unknown fan is refused before anything changes.
uint32_t setManual(int64_t fanNr, uint8_t pwm) {
    Fan *fan = find(fanNr);
    if (!fan) return SIM_NO_DEVICE;
    fan->mode = kManual;
    fan->pwm = pwm;
    return 0;
}

uint32_t setManualRpm(int64_t fanNr, int32_t rpm) {
    Fan *fan = find(fanNr);
    if (!fan) return SIM_NO_DEVICE;
    fan->mode = kManualRpm;
    // Stored as given: 5000 on a fan with a top speed of 4800 reads back as 4800 with a PWM of
    // 255.
    fan->targetRpm = rpm;
    return 0;
}

// The fan keeps the temperature sensor that the board gave it; the client chooses just the band.
// Any two values are accepted, as `cruisePwm` handles a zero or negative tolerance.
uint32_t setThermalCruise(int32_t fanNr, int32_t targetTemp, int32_t toleranceTemp) {
    Fan *fan = find(fanNr);
    if (!fan) return SIM_NO_DEVICE;
    fan->mode = kThermalCruise;
    fan->targetTemp = targetTemp;
    fan->toleranceTemp = toleranceTemp;
    return 0;
}

// Serves both named fans, whose calls report the speed without the PWM.
uint32_t roleSpeed(int64_t fanNr, int32_t *rpm) {
    const Fan *fan = find(fanNr);
    if (!fan) return SIM_NO_DEVICE;
    *rpm = static_cast<int32_t>(speedOf(*fan).rpm);
    return 0;
}

uint32_t cpuFanSpeed(int32_t *rpm) {
    return roleSpeed(state.cpuFan, rpm);
}
// Acts as `TolviSetFanModeManual` does on the same fan, so a CPU fan in thermal cruise leaves that
// mode.
uint32_t setCpuFanSpeed(uint8_t pwm) {
    return setManual(state.cpuFan, pwm);
}
uint32_t setCpuFanSpeedRpm(int32_t rpm) {
    return setManualRpm(state.cpuFan, rpm);
}
uint32_t systemFanSpeed(int32_t *rpm) {
    return roleSpeed(state.systemFan, rpm);
}
uint32_t setSystemFanSpeed(uint8_t pwm) {
    return setManual(state.systemFan, pwm);
}
// Switches the system fan to manual by rpm, where `setSystemFanSpeed` switches it to plain manual;
// the later call wins.
uint32_t setSystemFanSpeedRpm(int32_t rpm) {
    return setManualRpm(state.systemFan, rpm);
}

}  // namespace

// Needed before the definition, since a const object is otherwise private to this file.
extern const SimFamily fansFamily;
const SimFamily fansFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetFanCount(uint32_t zero, int32_t *count) {
    return enter<fanCount>(__func__, {In, Out}, zero, count);
}

// `List(2)` ties the buffer to `count`, at position 2 counted from zero.
uint32_t TolviGetFanList(uint32_t zero, FanRecord *fans, int32_t count) {
    return enter<fanList>(__func__, {In, List(2), In}, zero, fans, count);
}

uint32_t TolviGetFanSpeed(uint32_t zero, int32_t fanNr, uint8_t *pwm, int32_t *rpm) {
    return enter<fanSpeed>(__func__, {In, In, Out, Out}, zero, fanNr, pwm, rpm);
}

uint32_t TolviGetFanMode(uint32_t zero, int32_t fanNr, uint8_t *mode) {
    return enter<fanMode>(__func__, {In, In, Out}, zero, fanNr, mode);
}

// The type of `targetPwm` already limits it to 0 to 255, so no range check follows.
uint32_t TolviSetFanModeManual(uint32_t zero, int32_t fanNr, uint8_t targetPwm) {
    return enter<setManual>(__func__, {In, In, In}, zero, fanNr, targetPwm);
}

uint32_t TolviSetFanModeManualRpm(uint32_t zero, int32_t fanNr, int32_t targetRpm) {
    return enter<setManualRpm>(__func__, {In, In, In}, zero, fanNr, targetRpm);
}

uint32_t TolviSetFanModeThermalCruise(uint32_t zero, int32_t fanNr, int32_t targetTemp,
                                      int32_t toleranceTemp) {
    return enter<setThermalCruise>(__func__, {In, In, In, In}, zero, fanNr, targetTemp,
                                   toleranceTemp);
}

// Takes no fan number, as the board's "cpuFan" setting decides which fan is meant.
uint32_t TolviGetCpuFanSpeed(uint32_t zero, int32_t *rpm) {
    return enter<cpuFanSpeed>(__func__, {In, Out}, zero, rpm);
}

uint32_t TolviSetCpuFanSpeed(uint32_t zero, uint8_t pwm) {
    return enter<setCpuFanSpeed>(__func__, {In, In}, zero, pwm);
}

uint32_t TolviSetCpuFanSpeedRpm(uint32_t zero, int32_t rpm) {
    return enter<setCpuFanSpeedRpm>(__func__, {In, In}, zero, rpm);
}

uint32_t TolviGetSystemFanSpeed(uint32_t zero, int32_t *rpm) {
    return enter<systemFanSpeed>(__func__, {In, Out}, zero, rpm);
}

uint32_t TolviSetSystemFanSpeed(uint32_t zero, uint8_t pwm) {
    return enter<setSystemFanSpeed>(__func__, {In, In}, zero, pwm);
}

uint32_t TolviSetSystemFanSpeedRpm(uint32_t zero, int32_t rpm) {
    return enter<setSystemFanSpeedRpm>(__func__, {In, In}, zero, rpm);
}

}  // extern "C"
