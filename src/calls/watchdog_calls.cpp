// Watchdog and system power state.
#include "call_families.h"

namespace tolvi {

// Not built yet: the names are in the call index but reach no handler.
std::span<const CallRow> watchdogCalls() { return {}; }

}  // namespace tolvi
