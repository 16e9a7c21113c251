// The simulated watchdog and system power state: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily watchdogFamily;
const SimFamily watchdogFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviWatchdogGetCap(uint32_t zero, int32_t *maxTimeout) {
    return enter<nullptr>(__func__, {In, Out}, zero, maxTimeout);
}

uint32_t TolviWatchdogEnable(uint32_t zero, int32_t timeout) {
    return enter<nullptr>(__func__, {In, In}, zero, timeout);
}

uint32_t TolviWatchdogDisable(uint32_t zero) {
    return enter<nullptr>(__func__, {In}, zero);
}

uint32_t TolviWatchdogTrigger(uint32_t zero) {
    return enter<nullptr>(__func__, {In}, zero);
}

uint32_t TolviSetSystemState(uint32_t zero, int32_t systemState) {
    return enter<nullptr>(__func__, {In, In}, zero, systemState);
}

}  // extern "C"
