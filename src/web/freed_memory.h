// Memory that large calls freed goes back to the system, so that a board's
// service holds after a burst of transfers about what it held before.
#pragma once

#include <cstddef>

namespace tolvi {

// Calls whose body or reply has this many bytes count as large.
constexpr size_t LARGE_CALL_BYTES = 64 * 1024;

// For the whole process, before the web server starts: the C library's
// arenas give back what they no longer hold.
void returnFreedMemoryToTheSystem();

// One call being served. When the last call running ends and a large call has
// ended since the last trim, the free memory that the worker threads' arenas
// keep goes back to the system: after a burst, not during it.
struct CallInProgress {
    CallInProgress();
    ~CallInProgress();
    CallInProgress(const CallInProgress &) = delete;
    CallInProgress &operator=(const CallInProgress &) = delete;

    bool large = false;
};

}  // namespace tolvi
