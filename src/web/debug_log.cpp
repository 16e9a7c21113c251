/*
 * Formats a printf-style message and writes it to standard error unless its level exceeds the
 * build's threshold.
 */
#include "debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#ifndef TOLVI_LOG_THRESHOLD
// At 0 the header's levels 100, 200 and 300 are all dropped; at 200 only the request trace is.
#define TOLVI_LOG_THRESHOLD 0
#endif

namespace tolvi {

void debugLog(int level, const char *format, ...) {
    if (level > TOLVI_LOG_THRESHOLD) return;
    // Formatted first and written with one call, so that lines of concurrent
    // requests never interleave.
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so formatting a long line again needs this copy.
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        std::fwrite(small, 1, length, stderr);
    } else {
        std::vector<char> large(static_cast<size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        std::fwrite(large.data(), 1, length, stderr);
    }
    va_end(again);
}

}  // namespace tolvi
