// CPU information, frequencies, performance, memory and performance states.
#include "call_families.h"

namespace tolvi {
namespace {

// The description buffer: the library writes a zero-ended text into it, and
// all of its bytes are reported, whatever the length of that text.
constexpr uint32_t kDescriptionSize = 128;

constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetCpuInfo, record<CpuInfoRecord>("cpuInfo")),
    TOLVI_CALL(TolviGetCpuFreq, param<int8_t>("freqType"), out<int32_t>("frequency")),
    TOLVI_CALL(TolviGetCpuPerformance, out<int8_t>("performancePercentage")),
    TOLVI_CALL(TolviSetCpuPerformance, param<int8_t>("performancePercentage")),
    TOLVI_CALL(TolviGetMemoryInfo, record<MemoryInfoRecord>("memoryInfo")),
    TOLVI_CALL(TolviGetMemoryModuleCount, out<int32_t>("memoryModuleCount")),
    TOLVI_CALL(TolviGetMemoryModuleInfo, param<int8_t>("moduleNr"),
               record<MemoryModuleRecord>("memoryModule")),
    TOLVI_CALL(TolviPerformanceStateCaps, out<uint32_t>("statesMask")),
    TOLVI_CALL(TolviGetPerformanceState, out<uint32_t>("state")),
    TOLVI_CALL(TolviSetPerformanceState, param<uint32_t>("state")),
    TOLVI_CALL(TolviGetPerformanceStateDescription, param<uint32_t>("state"),
               readData("description", kDescriptionSize)),
};

}  // namespace

std::span<const CallRow> cpuMemoryCalls() {
    return kRows;
}

}  // namespace tolvi
