// The library's own plumbing, shared by its life cycle, trace and injection;
// the families see only sim.h.
#pragma once

#include "sim.h"

namespace sim {

// Opens (appending) the trace file, or stops tracing for null or "".
void openTrace(const char *path);

// The board's "inject" member, validated; null for none. Takes a reference.
void setInjections(json_t *inject);
void checkInjections(json_t *inject, BoardErrors &errors);

void restartClock();

// Every family of the simulated board, in the order in which they load.
std::span<const SimFamily *const> families();

}  // namespace sim
