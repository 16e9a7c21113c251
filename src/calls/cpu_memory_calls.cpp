// CPU information, frequencies, performance, memory and performance states.
#include "call_families.h"

namespace tolvi {

// Not built yet: the names are in the call index but reach no handler.
std::span<const CallRow> cpuMemoryCalls() { return {}; }

}  // namespace tolvi
