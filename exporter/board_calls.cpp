/*
 * Runs one round of calls to a board at the same time and returns the results in order. callRound
 * gives each call its own BoardConnection, while the multi handle from openProbeConnections holds
 * the open connections, so passing the same handle to the next round lets it reuse them.
 */
#include "board_calls.h"

#include <algorithm>

#include "board_client.h"

namespace tolvi::exporter {
namespace {

// A board's service gives each connection a worker thread of its own for as
// long as the connection is open: a probe keeps few, and closes them when done.
constexpr long kConnectionsPerBoard = 8;

}  // namespace

ProbeConnections openProbeConnections() {
    ProbeConnections multi(curl_multi_init());
    // Transfers beyond the limit wait inside libcurl until a connection to that host is free.
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerBoard);
    return multi;
}

std::vector<ProbeReply> callRound(CURLM *multi, const BoardTarget &target, const Module &module,
                                  const std::vector<ProbeCall> &calls,
                                  std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const long left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    BoardOptions options;
    options.url = target.callUrl;
    options.password = module.password;
    options.tls = {module.tls.caFile, module.tls.pinnedKey, !module.tls.verify};
    // With a time-out of 5000 and 1200 ms left this gives 1200; a deadline already passed gives 1,
    // not zero or a negative number.
    options.timeoutMs = std::max<long>(1, std::min<long>(module.timeout.count(), left));

    std::vector<BoardConnection> boards;
    std::vector<BoardCall> requests;
    for (const ProbeCall &call : calls) {
        boards.push_back(connectBoard(options));
        // The parameters are only borrowed, so calls must keep them until callBoards returns.
        requests.push_back({call.name, call.data.get()});
    }
    std::vector<CallResult> results = callBoards(multi, boards, requests);
    std::vector<ProbeReply> replies(results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].failure == Failure::None)
            replies[i].reply = std::move(results[i].reply);
        else
            replies[i].failure = results[i].error;
    }
    return replies;
}

}  // namespace tolvi::exporter
