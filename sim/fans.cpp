// The simulated fans: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily fansFamily;
const SimFamily fansFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetFanCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetFanList(uint32_t zero, FanRecord *fans, int32_t count) {
    return enter<nullptr>(__func__, {In, List(2), In}, zero, fans, count);
}

uint32_t TolviGetFanSpeed(uint32_t zero, int32_t fanNr, uint8_t *pwm, int32_t *rpm) {
    return enter<nullptr>(__func__, {In, In, Out, Out}, zero, fanNr, pwm, rpm);
}

uint32_t TolviGetFanMode(uint32_t zero, int32_t fanNr, uint8_t *mode) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, fanNr, mode);
}

uint32_t TolviSetFanModeManual(uint32_t zero, int32_t fanNr, uint8_t targetPwm) {
    return enter<nullptr>(__func__, {In, In, In}, zero, fanNr, targetPwm);
}

uint32_t TolviSetFanModeManualRpm(uint32_t zero, int32_t fanNr, int32_t targetRpm) {
    return enter<nullptr>(__func__, {In, In, In}, zero, fanNr, targetRpm);
}

uint32_t TolviSetFanModeThermalCruise(uint32_t zero, int32_t fanNr, int32_t targetTemp,
                                      int32_t toleranceTemp) {
    return enter<nullptr>(__func__, {In, In, In, In}, zero, fanNr, targetTemp, toleranceTemp);
}

uint32_t TolviGetCpuFanSpeed(uint32_t zero, int32_t *rpm) {
    return enter<nullptr>(__func__, {In, Out}, zero, rpm);
}

uint32_t TolviSetCpuFanSpeed(uint32_t zero, uint8_t pwm) {
    return enter<nullptr>(__func__, {In, In}, zero, pwm);
}

uint32_t TolviSetCpuFanSpeedRpm(uint32_t zero, int32_t rpm) {
    return enter<nullptr>(__func__, {In, In}, zero, rpm);
}

uint32_t TolviGetSystemFanSpeed(uint32_t zero, int32_t *rpm) {
    return enter<nullptr>(__func__, {In, Out}, zero, rpm);
}

uint32_t TolviSetSystemFanSpeed(uint32_t zero, uint8_t pwm) {
    return enter<nullptr>(__func__, {In, In}, zero, pwm);
}

uint32_t TolviSetSystemFanSpeedRpm(uint32_t zero, int32_t rpm) {
    return enter<nullptr>(__func__, {In, In}, zero, rpm);
}

}  // extern "C"
