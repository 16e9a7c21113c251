/*
 * Keeps one error number per thread, zero until that thread sets it.
 */
#include "last_error.h"

namespace {
thread_local std::uint32_t lastError = 0;
}

extern "C" {

std::uint32_t GetLastError(void) {
    return lastError;
}

void SetLastError(std::uint32_t error) {
    lastError = error;
}

}  // extern "C"
