// The simulated CPU, memory and performance: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily cpuMemoryFamily;
const SimFamily cpuMemoryFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetCpuInfo(uint32_t zero, CpuInfoRecord *info) {
    return enter<nullptr>(__func__, {In, Rec}, zero, info);
}

uint32_t TolviGetCpuFreq(uint32_t zero, int8_t freqType, int32_t *frequency) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, freqType, frequency);
}

uint32_t TolviGetCpuPerformance(uint32_t zero, int8_t *percentage) {
    return enter<nullptr>(__func__, {In, Out}, zero, percentage);
}

uint32_t TolviSetCpuPerformance(uint32_t zero, int8_t percentage) {
    return enter<nullptr>(__func__, {In, In}, zero, percentage);
}

uint32_t TolviGetMemoryInfo(uint32_t zero, MemoryInfoRecord *info) {
    return enter<nullptr>(__func__, {In, Rec}, zero, info);
}

uint32_t TolviGetMemoryModuleCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetMemoryModuleInfo(uint32_t zero, int8_t moduleNr, MemoryModuleRecord *module) {
    return enter<nullptr>(__func__, {In, In, Rec}, zero, moduleNr, module);
}

uint32_t TolviPerformanceStateCaps(uint32_t zero, uint32_t *statesMask) {
    return enter<nullptr>(__func__, {In, Out}, zero, statesMask);
}

uint32_t TolviGetPerformanceState(uint32_t zero, uint32_t *state) {
    return enter<nullptr>(__func__, {In, Out}, zero, state);
}

uint32_t TolviSetPerformanceState(uint32_t zero, uint32_t state) {
    return enter<nullptr>(__func__, {In, In}, zero, state);
}

uint32_t TolviGetPerformanceStateDescription(uint32_t zero, uint32_t state, uint8_t *description) {
    return enter<nullptr>(__func__, {In, In, ReadFixed(TOLVI_TEXT_FIELD_SIZE)}, zero, state,
                          description);
}

}  // extern "C"
