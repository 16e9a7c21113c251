// The debug log: one line per event on standard error, for levels up to the
// build's TOLVI_LOG_THRESHOLD.
#pragma once

namespace tolvi {

constexpr int LOG_REJECTED = 100;  // a request that was turned away
constexpr int LOG_STARTUP = 200;   // the start-up message
constexpr int LOG_REQUEST = 300;   // the per-request trace

void debugLog(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tolvi
