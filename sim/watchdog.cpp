// The simulated watchdog and system power state. The watchdog counts in
// seconds; one that is not triggered in time resets the board, which the boot
// counter shows. Setting the system state is recorded: the simulated board
// keeps running, and so does the process that holds it.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim.h"

namespace sim {
namespace {

struct WatchdogState {
    int32_t maxTimeout = 0;  // seconds; 0 for a board without a watchdog
    bool resetOnExpiry = true;
    bool enabled = false;
    int32_t timeout = 0;
    double deadline = 0;      // secondsSinceInit() at which it expires
    int32_t systemState = 0;  // the last state set
} watchdog;

const char *const kDemo = R"({
  "watchdog": {"maxTimeout": 255, "onExpiry": "reset"}
})";

void load(json_t *board, BoardErrors &errors) {
    watchdog = {};
    json_t *object = json_object_get(board, "watchdog");
    if (!json_is_object(object)) return errors.add("watchdog", "expected an object");
    watchdog.maxTimeout = static_cast<int32_t>(
        readInteger(object, "maxTimeout", 0, 0, INT32_MAX, "watchdog", errors));
    if (json_t *action = json_object_get(object, "onExpiry")) {
        const char *text = json_string_value(action);
        if (text && std::strcmp(text, "reset") == 0)
            watchdog.resetOnExpiry = true;
        else if (text && std::strcmp(text, "none") == 0)
            watchdog.resetOnExpiry = false;
        else
            errors.add("watchdog.onExpiry", "expected \"reset\" or \"none\"");
    }
}

void arm() {
    watchdog.deadline = secondsSinceInit() + watchdog.timeout;
}

uint32_t getCap(int32_t *maxTimeout) {
    if (!watchdog.maxTimeout) return SIM_NO_DEVICE;
    *maxTimeout = watchdog.maxTimeout;
    return 0;
}

uint32_t enable(int32_t timeout) {
    if (!watchdog.maxTimeout) return SIM_NO_DEVICE;
    if (timeout < 1 || timeout > watchdog.maxTimeout) return SIM_BAD_VALUE;
    watchdog.enabled = true;
    watchdog.timeout = timeout;
    arm();
    return 0;
}

uint32_t disable() {
    if (!watchdog.maxTimeout) return SIM_NO_DEVICE;
    watchdog.enabled = false;
    return 0;
}

// Triggering a watchdog that is not running does no harm.
uint32_t trigger() {
    if (!watchdog.maxTimeout) return SIM_NO_DEVICE;
    if (watchdog.enabled) arm();
    return 0;
}

uint32_t setSystemState(int32_t systemState) {
    std::fprintf(stderr,
                 "tolvice: system state %d set (was %d); the simulated board records it and "
                 "keeps running\n",
                 systemState, watchdog.systemState);
    watchdog.systemState = systemState;
    return 0;
}

}  // namespace

extern const SimFamily watchdogFamily;
const SimFamily watchdogFamily{kDemo, load};

void checkWatchdog() {
    if (!watchdog.enabled || secondsSinceInit() < watchdog.deadline) return;
    // A board that resets comes up with its watchdog off, as after power-on.
    watchdog.enabled = false;
    if (watchdog.resetOnExpiry) countBoot();
    std::fprintf(stderr, "tolvice: watchdog expired after %d s without a trigger; %s\n",
                 watchdog.timeout,
                 watchdog.resetOnExpiry ? "the simulated board records a reset and counts a boot"
                                        : "the simulated board does nothing");
}

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviWatchdogGetCap(uint32_t zero, int32_t *maxTimeout) {
    return enter<getCap>(__func__, {In, Out}, zero, maxTimeout);
}

uint32_t TolviWatchdogEnable(uint32_t zero, int32_t timeout) {
    return enter<enable>(__func__, {In, In}, zero, timeout);
}

uint32_t TolviWatchdogDisable(uint32_t zero) {
    return enter<disable>(__func__, {In}, zero);
}

uint32_t TolviWatchdogTrigger(uint32_t zero) {
    return enter<trigger>(__func__, {In}, zero);
}

uint32_t TolviSetSystemState(uint32_t zero, int32_t systemState) {
    return enter<setSystemState>(__func__, {In, In}, zero, systemState);
}

}  // extern "C"
