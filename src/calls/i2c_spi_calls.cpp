// I2C and SPI transfers.
#include "call_families.h"

namespace tolvi {

// Not built yet: the names are in the call index but reach no handler.
std::span<const CallRow> i2cSpiCalls() { return {}; }

}  // namespace tolvi
