// Watchdog and system power state. The service keeps no watchdog state and
// never triggers it by itself: once enabled, triggering it is the client's task.
#include "call_families.h"

namespace tolvi {
namespace {

constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviWatchdogGetCap, out<int32_t>("maxTimeout")),
    TOLVI_CALL(TolviWatchdogEnable, param<int32_t>("timeout")),
    TOLVI_CALL(TolviWatchdogDisable),
    TOLVI_CALL(TolviWatchdogTrigger),
    TOLVI_CALL(TolviSetSystemState, param<int32_t>("systemState")),
};

}  // namespace

std::span<const CallRow> watchdogCalls() {
    return kRows;
}

}  // namespace tolvi
