// Fans: every hwmon fan*_input, with the pwm* channel of the same number as
// its control. Modes, as the simulated library codes them:
//   0 manual PWM      pwmN_enable 1 and pwmN
//   1 manual by rpm   fanN_target: the chip's own closed-loop speed control
//   2 thermal cruise  the chip's automatic control (pwmN_enable 2 and up);
//                     set through pwmN_target_temp and pwmN_temp_tolerance
// A chip without fanN_target or without the thermal cruise files gets the
// library's own control loop instead: once a second it sets pwmN (in manual
// mode) from the measured rpm, or from the fan's temperature sensor.
// The CPU and system fans are fans of the list, named by the board.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "hwmon.h"
#include "sensors.h"

namespace tlx {
namespace {

enum FanMode : uint8_t { kManual = 0, kManualRpm = 1, kThermalCruise = 2 };

struct FanFiles {
    std::string input;  // fanN_input
    std::string base;   // chip folder + "/"
    std::string pwm;    // "pwmN"
    std::string fan;    // "fanN"
};

enum Loop : uint8_t { kNoLoop, kRpmLoop, kCruiseLoop };

// How a fan is driven beyond what its files say, by discovered index.
struct Control {
    bool chipRpm = false;  // set to manual by rpm through fanN_target
    Loop loop = kNoLoop;   // the library's own control loop
    int64_t targetRpm = 0;
    int64_t targetTemp = 0, tolerance = 0;
    std::string sensor;  // the temperature sensor's id; "" for the fan's role
    bool cpu = false;    // the CPU fan (follows the CPU temperature by default)
};

struct FanState {
    std::vector<Discovered> found;
    std::vector<FanFiles> files;
    std::vector<Listed> fans;
    std::vector<Control> control;
    int cpuFan = -1, systemFan = -1;
} state;

const char *const kMembers[] = {"fans", "cpuFan", "systemFan", "fanTempSensors", nullptr};

// Below the band a cruising fan keeps turning, at a quarter of full PWM.
constexpr int64_t kCruiseMinPwm = 64;
constexpr int64_t kFullPwm = 255;
constexpr auto kLoopPeriod = std::chrono::seconds(1);

// The loop's thread: one per initialisation that needs it, ended by the next
// release (the generation moves on) before it touches the fans again.
struct LoopThread {
    std::mutex mutex;
    std::condition_variable wake;
    uint64_t generation = 0;
    bool running = false;
};
LoopThread &loopThread() {
    static LoopThread *thread = new LoopThread;  // outlives a thread that is ending
    return *thread;
}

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
    state.control.assign(state.found.size(), Control{});
    state.fans = arrange(board, "fans", state.found, errors);
    state.cpuFan = readRole(board, "cpuFan", state.fans, fanNamed({"cpu"}), errors);
    state.systemFan =
        readRole(board, "systemFan", state.fans, fanNamed({"sys", "chassis"}), errors);
    if (state.cpuFan >= 0 && state.fans[static_cast<size_t>(state.cpuFan)].discovered >= 0)
        state.control[static_cast<size_t>(state.fans[static_cast<size_t>(state.cpuFan)].discovered)]
            .cpu = true;
    if (json_t *sensors = readObject(board, "fanTempSensors", "", errors)) {
        const char *fan;
        json_t *sensor;
        json_object_foreach(sensors, fan, sensor) {
            std::string path = memberPath("fanTempSensors", fan);
            int listed = findListed(state.fans, fan);
            if (listed < 0) errors.add(path, "names no fan of the list");
            if (!json_is_string(sensor)) errors.add(path, "expected a temperature sensor's id");
            if (listed < 0 || !json_is_string(sensor)) continue;
            int index = state.fans[static_cast<size_t>(listed)].discovered;
            if (index >= 0)
                state.control[static_cast<size_t>(index)].sensor = json_string_value(sensor);
        }
    }
}

void release() {
    LoopThread &thread = loopThread();
    {
        std::lock_guard lock(thread.mutex);
        thread.generation++;
        thread.running = false;
    }
    thread.wake.notify_all();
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
    const Control &control = state.control[static_cast<size_t>(found)];
    if (control.loop != kNoLoop) {
        mode = control.loop == kRpmLoop ? kManualRpm : kThermalCruise;
        return OK;
    }
    int64_t enable = 1;
    std::string file = fan.base + fan.pwm + "_enable";
    if (exists(file))
        if (uint32_t status = readInt(file, enable)) return status;
    if (control.chipRpm)
        mode = kManualRpm;
    else
        mode = enable >= 2 ? kThermalCruise : kManual;
    return OK;
}

// Takes the fan's PWM into the library's hands (manual mode, unless it is
// already), then writes the value.
uint32_t writePwm(const FanFiles &fan, int64_t pwm, bool takeControl = true) {
    std::string enable = fan.base + fan.pwm + "_enable";
    if (takeControl && exists(enable))
        if (uint32_t status = writeAttr(enable, "1")) return status;
    return writeAttr(fan.base + fan.pwm, std::to_string(std::clamp<int64_t>(pwm, 0, kFullPwm)));
}

// One turn of the library's control loop for one fan; false when the fan has
// gone and its loop ends.
bool controlFan(const FanFiles &fan, const Control &control, bool first = false) {
    if (!exists(fan.input)) return false;
    int64_t pwm = kFullPwm;
    if (control.loop == kRpmLoop) {
        int32_t rpm;
        uint8_t now;
        if (readRpm(fan, rpm) != OK || readPwm(fan, now) != OK) return true;
        // A small step towards the target each second: fans take a while to
        // settle, and a large step would make the speed swing.
        int64_t step = std::clamp<int64_t>((control.targetRpm - rpm) / 25, -16, 16);
        if (step == 0 && control.targetRpm != rpm) step = control.targetRpm > rpm ? 1 : -1;
        pwm = control.targetRpm == 0 ? 0 : now + step;
    } else {
        int32_t celsius;
        uint32_t status = !control.sensor.empty() ? temperatureById(control.sensor, celsius)
                          : control.cpu           ? cpuTemperature(celsius)
                                                  : systemTemperature(celsius);
        // A fan that cannot read its temperature runs at full speed: the safe side.
        if (status == OK) {
            int64_t low = control.targetTemp - control.tolerance;
            int64_t high = control.targetTemp + control.tolerance;
            if (celsius <= low)
                pwm = kCruiseMinPwm;
            else if (celsius >= high)
                pwm = kFullPwm;
            else
                pwm = kCruiseMinPwm + (celsius - low) * (kFullPwm - kCruiseMinPwm) / (high - low);
        }
    }
    writePwm(fan, pwm, first);
    return true;
}

// Every fan under the library's control, once; false when none is left.
bool controlAll() {
    bool any = false;
    for (size_t i = 0; i < state.control.size(); i++) {
        Control &control = state.control[i];
        if (control.loop == kNoLoop) continue;
        if (!controlFan(state.files[i], control))
            control.loop = kNoLoop;
        else
            any = true;
    }
    return any;
}

void runLoop(uint64_t generation) {
    LoopThread &thread = loopThread();
    for (;;) {
        {
            std::unique_lock lock(thread.mutex);
            thread.wake.wait_for(lock, kLoopPeriod,
                                 [&] { return thread.generation != generation; });
            if (thread.generation != generation) return;
        }
        bool more = guarded(
                        [&] {
                            std::lock_guard lock(thread.mutex);
                            if (thread.generation != generation) return NO_DEVICE;
                            if (controlAll()) return OK;
                            thread.running = false;
                            return NO_DEVICE;
                        },
                        "fan control") == OK;
        if (!more) return;
    }
}

// Hands fan `found` to the control loop, starting its thread when needed.
uint32_t startLoop(const FanFiles &fan, int found, const Control &settings) {
    Control &control = state.control[static_cast<size_t>(found)];
    bool cpu = control.cpu;
    std::string sensor = control.sensor;
    control = settings;
    control.cpu = cpu;
    control.sensor = sensor;
    if (!controlFan(fan, control, true)) return NO_DEVICE;
    LoopThread &thread = loopThread();
    std::lock_guard lock(thread.mutex);
    if (!thread.running) {
        thread.running = true;
        std::thread(runLoop, thread.generation).detach();
    }
    return OK;
}

uint32_t setManual(int64_t nr, uint8_t pwm) {
    int found;
    const FanFiles *fan = find(nr, &found);
    if (!fan) return NO_DEVICE;
    if (!exists(fan->base + fan->pwm)) return BAD_VALUE;
    if (uint32_t status = writePwm(*fan, pwm)) return status;
    Control &control = state.control[static_cast<size_t>(found)];
    control.chipRpm = false;
    control.loop = kNoLoop;
    return OK;
}

uint32_t setManualRpm(int64_t nr, int32_t rpm) {
    int found;
    const FanFiles *fan = find(nr, &found);
    if (!fan) return NO_DEVICE;
    if (rpm < 0) return BAD_VALUE;
    std::string target = fan->base + fan->fan + "_target";
    if (!exists(target)) {
        if (!exists(fan->base + fan->pwm)) return BAD_VALUE;
        Control settings;
        settings.loop = kRpmLoop;
        settings.targetRpm = rpm;
        return startLoop(*fan, found, settings);
    }
    if (uint32_t status = writeAttr(target, std::to_string(rpm))) return status;
    Control &control = state.control[static_cast<size_t>(found)];
    control.chipRpm = true;
    control.loop = kNoLoop;
    return OK;
}

uint32_t setThermalCruise(int64_t nr, int32_t targetTemp, int32_t toleranceTemp) {
    int found;
    const FanFiles *fan = find(nr, &found);
    if (!fan) return NO_DEVICE;
    std::string base = fan->base + fan->pwm;
    int64_t tolerance = std::abs(static_cast<int64_t>(toleranceTemp));
    if (!exists(base + "_target_temp") || !exists(base + "_enable")) {
        if (!exists(base)) return BAD_VALUE;
        Control settings;
        settings.loop = kCruiseLoop;
        settings.targetTemp = targetTemp;
        settings.tolerance = tolerance;
        return startLoop(*fan, found, settings);
    }
    if (uint32_t status =
            writeAttr(base + "_target_temp", std::to_string(int64_t{targetTemp} * 1000)))
        return status;
    if (exists(base + "_temp_tolerance"))
        if (uint32_t status = writeAttr(base + "_temp_tolerance", std::to_string(tolerance * 1000)))
            return status;
    if (uint32_t status = writeAttr(base + "_enable", "2")) return status;
    Control &control = state.control[static_cast<size_t>(found)];
    control.chipRpm = false;
    control.loop = kNoLoop;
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
