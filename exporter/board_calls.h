// The calls of one probe round to one board, all at once over kept-alive
// connections, each bounded by the module's time-out.
#pragma once

#include <chrono>
#include <vector>

#include "board_metrics.h"
#include "board_target.h"
#include "config.h"

namespace tolvi::exporter {

// Every call gets at most the module's time-out, and none runs past `deadline`.
std::vector<ProbeReply> callRound(const BoardTarget &target, const Module &module,
                                  const std::vector<ProbeCall> &calls,
                                  std::chrono::steady_clock::time_point deadline);

}  // namespace tolvi::exporter
