// Fans: every hwmon fan*_input, with the pwm* channel of the same number as
// its control. Modes, as the simulated library codes them:
//   0 manual PWM      pwmN_enable 1 and pwmN
//   1 manual by rpm   fanN_target: the chip's own closed-loop speed control
//   2 thermal cruise  the chip's automatic control (pwmN_enable 2 and up);
//                     set through pwmN_target_temp and pwmN_temp_tolerance
// The CPU and system fans are fans of the list, named by the board.
#include <algorithm>
#include <cctype>

#include "hwmon.h"

namespace tlx {
namespace {

enum FanMode : uint8_t { kManual = 0, kManualRpm = 1, kThermalCruise = 2 };

struct FanFiles {
    std::string input;  // fanN_input
    std::string base;   // chip folder + "/"
    std::string pwm;    // "pwmN"
    std::string fan;    // "fanN"
};

struct FanState {
    std::vector<Discovered> found;
    std::vector<FanFiles> files;
    std::vector<Listed> fans;
    std::vector<int8_t> rpmMode;  // by discovered index: set to manual by rpm
    int cpuFan = -1, systemFan = -1;
} state;

const char *const kMembers[] = {"fans", "cpuFan", "systemFan", nullptr};

std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int fanNamed(std::initializer_list<const char *> words) {
    for (size_t i = 0; i < state.fans.size(); i++)
        for (const char *word : words)
            if (lower(state.fans[i].name).find(word) != std::string::npos)
                return static_cast<int>(i);
    return -1;
}

void init(json_t *board, BoardErrors &errors) {
    for (const HwmonChip &chip : hwmonChips())
        for (const std::string &channel : hwmonChannels(chip, "fan", "input")) {
            std::string n = channel.substr(3);
            state.found.push_back({chip.id + "/" + channel,
                                   hwmonLabel(chip, channel, chip.id + " " + channel),
                                   chip.folder});
            state.files.push_back(
                {chip.folder + "/" + channel + "_input", chip.folder + "/", "pwm" + n, channel});
        }
    state.rpmMode.assign(state.found.size(), 0);
    state.fans = arrange(board, "fans", state.found, errors);
    state.cpuFan = readRole(board, "cpuFan", state.fans, fanNamed({"cpu"}), errors);
    state.systemFan =
        readRole(board, "systemFan", state.fans, fanNamed({"sys", "chassis"}), errors);
}

void release() {
    state = {};
}

TLX_FAMILY(fans, {"fans", kMembers, init, release});

const FanFiles *find(int64_t nr, int *found = nullptr) {
    if (nr < 0 || nr >= static_cast<int64_t>(state.fans.size())) return nullptr;
    int index = state.fans[static_cast<size_t>(nr)].discovered;
    if (index < 0) return nullptr;
    if (found) *found = index;
    const FanFiles &files = state.files[static_cast<size_t>(index)];
    // A fan whose chip went away is no longer there.
    return exists(files.input) ? &files : nullptr;
}

uint32_t readRpm(const FanFiles &fan, int32_t &rpm) {
    int64_t value;
    if (uint32_t status = readInt(fan.input, value)) return status;
    rpm = static_cast<int32_t>(value);
    return OK;
}

// The PWM value, 0 when the fan has no PWM control.
uint32_t readPwm(const FanFiles &fan, uint8_t &pwm) {
    pwm = 0;
    std::string file = fan.base + fan.pwm;
    if (!exists(file)) return OK;
    int64_t value;
    if (uint32_t status = readInt(file, value)) return status;
    pwm = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
    return OK;
}

uint32_t readMode(const FanFiles &fan, int found, uint8_t &mode) {
    int64_t enable = 1;
    std::string file = fan.base + fan.pwm + "_enable";
    if (exists(file))
        if (uint32_t status = readInt(file, enable)) return status;
    if (state.rpmMode[static_cast<size_t>(found)])
        mode = kManualRpm;
    else
        mode = enable >= 2 ? kThermalCruise : kManual;
    return OK;
}

uint32_t setManual(int64_t nr, uint8_t pwm) {
    int found;
    const FanFiles *fan = find(nr, &found);
    if (!fan) return NO_DEVICE;
    if (!exists(fan->base + fan->pwm)) return BAD_VALUE;
    std::string enable = fan->base + fan->pwm + "_enable";
    if (exists(enable))
        if (uint32_t status = writeAttr(enable, "1")) return status;
    if (uint32_t status = writeAttr(fan->base + fan->pwm, std::to_string(pwm))) return status;
    state.rpmMode[static_cast<size_t>(found)] = 0;
    return OK;
}

uint32_t setManualRpm(int64_t nr, int32_t rpm) {
    int found;
    const FanFiles *fan = find(nr, &found);
    if (!fan) return NO_DEVICE;
    std::string target = fan->base + fan->fan + "_target";
    if (!exists(target) || rpm < 0) return BAD_VALUE;
    if (uint32_t status = writeAttr(target, std::to_string(rpm))) return status;
    state.rpmMode[static_cast<size_t>(found)] = 1;
    return OK;
}

uint32_t setThermalCruise(int64_t nr, int32_t targetTemp, int32_t toleranceTemp) {
    int found;
    const FanFiles *fan = find(nr, &found);
    if (!fan) return NO_DEVICE;
    std::string base = fan->base + fan->pwm;
    if (!exists(base + "_target_temp") || !exists(base + "_enable")) return BAD_VALUE;
    int64_t tolerance = std::abs(static_cast<int64_t>(toleranceTemp));
    if (uint32_t status =
            writeAttr(base + "_target_temp", std::to_string(int64_t{targetTemp} * 1000)))
        return status;
    if (exists(base + "_temp_tolerance"))
        if (uint32_t status = writeAttr(base + "_temp_tolerance", std::to_string(tolerance * 1000)))
            return status;
    if (uint32_t status = writeAttr(base + "_enable", "2")) return status;
    state.rpmMode[static_cast<size_t>(found)] = 0;
    return OK;
}

uint32_t roleSpeed(int role, int32_t *rpm) {
    if (!rpm) return NO_BUFFER;
    const FanFiles *fan = find(role);
    if (!fan) return NO_DEVICE;
    return readRpm(*fan, *rpm);
}

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetFanCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int32_t>(state.fans.size());
        return OK;
    });
}

uint32_t TolviGetFanList(uint32_t, FanRecord *fans, int32_t count) {
    return guarded([&] {
        for (int32_t i = 0; fans && i < count && i < static_cast<int32_t>(state.fans.size()); i++) {
            FanRecord &record = fans[i];
            record = FanRecord{};
            copyText(record.name, state.fans[static_cast<size_t>(i)].name);
            int found;
            const FanFiles *fan = find(i, &found);
            if (!fan) continue;  // gone: listed by name with no readings
            int32_t rpm = 0;
            readRpm(*fan, rpm);
            record.rpm = static_cast<uint32_t>(std::max(rpm, 0));
            readPwm(*fan, record.pwm);
            int64_t drive = 1;
            if (exists(fan->base + fan->pwm + "_mode"))
                readInt(fan->base + fan->pwm + "_mode", drive);
            record.powerMode = static_cast<uint8_t>(drive ? 1 : 0);
            readMode(*fan, found, record.method);
        }
        return OK;
    });
}

uint32_t TolviGetFanSpeed(uint32_t, int32_t fanNr, uint8_t *pwm, int32_t *rpm) {
    return guarded([&] {
        if (!pwm || !rpm) return NO_BUFFER;
        const FanFiles *fan = find(fanNr);
        if (!fan) return NO_DEVICE;
        int32_t speed;
        uint8_t duty;
        if (uint32_t status = readRpm(*fan, speed)) return status;
        if (uint32_t status = readPwm(*fan, duty)) return status;
        *rpm = speed;
        *pwm = duty;
        return OK;
    });
}

uint32_t TolviGetFanMode(uint32_t, int32_t fanNr, uint8_t *mode) {
    return guarded([&] {
        if (!mode) return NO_BUFFER;
        int found;
        const FanFiles *fan = find(fanNr, &found);
        if (!fan) return NO_DEVICE;
        return readMode(*fan, found, *mode);
    });
}

uint32_t TolviSetFanModeManual(uint32_t, int32_t fanNr, uint8_t targetPwm) {
    return guarded([&] { return setManual(fanNr, targetPwm); });
}

uint32_t TolviSetFanModeManualRpm(uint32_t, int32_t fanNr, int32_t targetRpm) {
    return guarded([&] { return setManualRpm(fanNr, targetRpm); });
}

uint32_t TolviSetFanModeThermalCruise(uint32_t, int32_t fanNr, int32_t targetTemp,
                                      int32_t toleranceTemp) {
    return guarded([&] { return setThermalCruise(fanNr, targetTemp, toleranceTemp); });
}

uint32_t TolviGetCpuFanSpeed(uint32_t, int32_t *rpm) {
    return guarded([&] { return roleSpeed(state.cpuFan, rpm); });
}

uint32_t TolviSetCpuFanSpeed(uint32_t, uint8_t pwm) {
    return guarded([&] { return setManual(state.cpuFan, pwm); });
}

uint32_t TolviSetCpuFanSpeedRpm(uint32_t, int32_t rpm) {
    return guarded([&] { return setManualRpm(state.cpuFan, rpm); });
}

uint32_t TolviGetSystemFanSpeed(uint32_t, int32_t *rpm) {
    return guarded([&] { return roleSpeed(state.systemFan, rpm); });
}

uint32_t TolviSetSystemFanSpeed(uint32_t, uint8_t pwm) {
    return guarded([&] { return setManual(state.systemFan, pwm); });
}

uint32_t TolviSetSystemFanSpeedRpm(uint32_t, int32_t rpm) {
    return guarded([&] { return setManualRpm(state.systemFan, rpm); });
}

}  // extern "C"
