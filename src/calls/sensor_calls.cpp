// Temperature and voltage sensors.
#include "call_families.h"

namespace tolvi {
namespace {

// After the function, the entries of a row stand in the order of its arguments in tolvice.h,
// without the leading zero. A list row gives the same count name twice, which ties the array to
// its length.
constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetTempSensorCount, out<int32_t>("tempSensorCount")),
    TOLVI_CALL(TolviGetTempSensorList, records<SensorRecord>("tempSensors", "tempSensorCount"),
               count("tempSensorCount")),
    TOLVI_CALL(TolviGetTempSensorValue, param<int32_t>("tempSensorNr"),
               out<int32_t>("tempSensorValue")),
    TOLVI_CALL(TolviGetCpuTemp, param<int32_t>("cpuNr"), out<int32_t>("cpuTemp")),
    TOLVI_CALL(TolviGetChipsetTemp, out<int32_t>("chipsetTemp")),
    TOLVI_CALL(TolviGetSystemTemp, out<int32_t>("systemTemp")),
    TOLVI_CALL(TolviGetVoltageSensorCount, out<int32_t>("voltageSensorCount")),
    TOLVI_CALL(TolviGetVoltageSensorList,
               records<SensorRecord>("voltageSensors", "voltageSensorCount"),
               count("voltageSensorCount")),
    TOLVI_CALL(TolviGetVoltageSensorValue, param<int32_t>("voltageSensorNr"),
               out<int32_t>("voltageSensorValue")),
};

}  // namespace

// The span views an array with static storage, so it stays valid after the return.
std::span<const CallRow> sensorCalls() {
    return kRows;
}

}  // namespace tolvi
