// GPIO pins: count, direction capabilities, directions and levels.
#include "call_families.h"

namespace tolvi {
namespace {

// Levels and directions are cut to their low 8 bits when passed, with no range test here or in
// runCall: a "level" of 256 reaches the library as 0.
constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGpioGetCount, out<uint32_t>("gpioCount")),
    TOLVI_CALL(TolviGpioGetDirectionCaps, param<int32_t>("gpioNr"), out<uint8_t>("isInput"),
               out<uint8_t>("isOutput")),
    TOLVI_CALL(TolviGpioGetDirection, param<int32_t>("gpioNr"), out<uint8_t>("direction")),
    TOLVI_CALL(TolviGpioSetDirection, param<int32_t>("gpioNr"), param<uint8_t>("direction")),
    TOLVI_CALL(TolviGpioGetLevel, param<int32_t>("gpioNr"), out<uint8_t>("level")),
    TOLVI_CALL(TolviGpioSetLevel, param<int32_t>("gpioNr"), param<uint8_t>("level")),
};

}  // namespace

std::span<const CallRow> gpioCalls() {
    // The span views an array of static storage, so it stays valid after return.
    return kRows;
}

}  // namespace tolvi
