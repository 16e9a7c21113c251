// The simulated GPIO pins: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily gpioFamily;
const SimFamily gpioFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGpioGetCount(uint32_t zero, uint32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGpioGetDirectionCaps(uint32_t zero, int32_t gpioNr, uint8_t *isInput,
                                   uint8_t *isOutput) {
    return enter<nullptr>(__func__, {In, In, Out, Out}, zero, gpioNr, isInput, isOutput);
}

uint32_t TolviGpioGetDirection(uint32_t zero, int32_t gpioNr, uint8_t *direction) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, gpioNr, direction);
}

uint32_t TolviGpioSetDirection(uint32_t zero, int32_t gpioNr, uint8_t direction) {
    return enter<nullptr>(__func__, {In, In, In}, zero, gpioNr, direction);
}

uint32_t TolviGpioGetLevel(uint32_t zero, int32_t gpioNr, uint8_t *level) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, gpioNr, level);
}

uint32_t TolviGpioSetLevel(uint32_t zero, int32_t gpioNr, uint8_t level) {
    return enter<nullptr>(__func__, {In, In, In}, zero, gpioNr, level);
}

}  // extern "C"
