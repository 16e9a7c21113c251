// Fans and fan modes. PWM values travel as unsigned 8-bit integers both ways;
// "rpm" is unsigned in a fan record but signed from TolviGetFanSpeed, as the
// library gives them.
#include "call_families.h"

namespace tolvi {
namespace {

constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetFanCount, out<int32_t>("fanCount")),
    TOLVI_CALL(TolviGetFanList, records<FanRecord>("fans", "fanCount"), count("fanCount")),
    TOLVI_CALL(TolviGetFanSpeed, param<int32_t>("fanNr"), out<uint8_t>("pwm"), out<int32_t>("rpm")),
    TOLVI_CALL(TolviGetFanMode, param<int32_t>("fanNr"), out<uint8_t>("fanMode")),
    TOLVI_CALL(TolviSetFanModeManual, param<int32_t>("fanNr"), param<uint8_t>("targetPwm")),
    TOLVI_CALL(TolviSetFanModeManualRpm, param<int32_t>("fanNr"), param<int32_t>("targetRpm")),
    TOLVI_CALL(TolviSetFanModeThermalCruise, param<int32_t>("fanNr"), param<int32_t>("targetTemp"),
               param<int32_t>("toleranceTemp")),
    TOLVI_CALL(TolviGetCpuFanSpeed, out<int32_t>("cpuFanRpm")),
    TOLVI_CALL(TolviSetCpuFanSpeed, param<uint8_t>("cpuFanSpeedPwm")),
    TOLVI_CALL(TolviSetCpuFanSpeedRpm, param<int32_t>("cpuFanSpeedRpm")),
    TOLVI_CALL(TolviGetSystemFanSpeed, out<int32_t>("systemFanRpm")),
    TOLVI_CALL(TolviSetSystemFanSpeed, param<uint8_t>("systemFanSpeedPwm")),
    TOLVI_CALL(TolviSetSystemFanSpeedRpm, param<int32_t>("systemFanSpeedRpm")),
};

}  // namespace

std::span<const CallRow> fanCalls() {
    return kRows;
}

}  // namespace tolvi
