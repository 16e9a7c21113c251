// What a probe asks a board and the metrics it makes of the replies.
//
// The families are fetched in rounds of parallel calls: the first round holds
// every call that needs nothing else (the lists among them, asked for more
// records than a board normally has), later rounds what the replies call for
// (a drive's SMART attributes, a battery's records, a display's backlight).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "exposition.h"
#include "json_ptr.h"

namespace tolvi::exporter {

struct ProbeCall {
    std::string name;
    JsonPtr data;  // the parameter array
};

struct ProbeReply {
    JsonPtr reply;        // the board's result or error object
    std::string failure;  // empty when the board answered
};

// Makes every call of a round at once; one reply per call, in order.
using CallRound = std::function<std::vector<ProbeReply>(const std::vector<ProbeCall> &)>;

// Collects the module's families into `metrics`. False, with the reason in
// `failure`, when a call got no answer from the board (unreachable, refused
// credentials, time-out, not a call reply). A family the board cannot read
// (a library status other than success, an unknown call) is left out.
bool collectBoardMetrics(const Module &module, const CallRound &round, MetricSet &metrics,
                         std::string &failure);

// The metrics of every probe: success and duration.
void addProbeOutcome(MetricSet &metrics, bool success, double seconds);

}  // namespace tolvi::exporter
