// The simulated temperature and voltage sensors: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily sensorsFamily;
const SimFamily sensorsFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetTempSensorCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetTempSensorList(uint32_t zero, SensorRecord *sensors, int32_t count) {
    return enter<nullptr>(__func__, {In, List(2), In}, zero, sensors, count);
}

uint32_t TolviGetTempSensorValue(uint32_t zero, int32_t sensorNr, int32_t *value) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, sensorNr, value);
}

uint32_t TolviGetCpuTemp(uint32_t zero, int32_t cpuNr, int32_t *temperature) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, cpuNr, temperature);
}

uint32_t TolviGetChipsetTemp(uint32_t zero, int32_t *temperature) {
    return enter<nullptr>(__func__, {In, Out}, zero, temperature);
}

uint32_t TolviGetSystemTemp(uint32_t zero, int32_t *temperature) {
    return enter<nullptr>(__func__, {In, Out}, zero, temperature);
}

uint32_t TolviGetVoltageSensorCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetVoltageSensorList(uint32_t zero, SensorRecord *sensors, int32_t count) {
    return enter<nullptr>(__func__, {In, List(2), In}, zero, sensors, count);
}

uint32_t TolviGetVoltageSensorValue(uint32_t zero, int32_t sensorNr, int32_t *value) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, sensorNr, value);
}

}  // extern "C"
