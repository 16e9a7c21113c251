// Families whose calls are not built yet: their names are in the call index
// but reach no handler, so the dispatcher does not find them.
#include "call_families.h"

namespace tolvi {

std::span<const CallRow> cpuMemoryCalls() { return {}; }
std::span<const CallRow> diskCalls() { return {}; }
std::span<const CallRow> batteryCalls() { return {}; }
std::span<const CallRow> sensorCalls() { return {}; }
std::span<const CallRow> fanCalls() { return {}; }
std::span<const CallRow> displayNetworkPciCalls() { return {}; }
std::span<const CallRow> storageCalls() { return {}; }
std::span<const CallRow> i2cSpiCalls() { return {}; }
std::span<const CallRow> smbusCalls() { return {}; }
std::span<const CallRow> gpioCalls() { return {}; }
std::span<const CallRow> watchdogCalls() { return {}; }

}  // namespace tolvi
