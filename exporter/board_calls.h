// The calls of one probe round to one board, all at once over the probe's
// kept-alive connections, each bounded by the module's time-out.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <vector>

#include "board_metrics.h"
#include "board_target.h"
#include "config.h"

namespace tolvi::exporter {

struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
// The connections of one probe, kept alive from one round to the next.
using ProbeConnections = std::unique_ptr<CURLM, MultiDeleter>;
ProbeConnections openProbeConnections();

// Every call gets at most the module's time-out, and none runs past `deadline`.
std::vector<ProbeReply> callRound(CURLM *connections, const BoardTarget &target,
                                  const Module &module, const std::vector<ProbeCall> &calls,
                                  std::chrono::steady_clock::time_point deadline);

}  // namespace tolvi::exporter
