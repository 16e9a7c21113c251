#include "board_calls.h"

#include <algorithm>

#include "board_client.h"

namespace tolvi::exporter {
namespace {

struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};

// Each server thread keeps its multi handle, whose connection cache keeps the
// connections to the boards alive from one round and one probe to the next.
CURLM *threadMulti() {
    thread_local std::unique_ptr<CURLM, MultiDeleter> multi = [] {
        std::unique_ptr<CURLM, MultiDeleter> m(curl_multi_init());
        curl_multi_setopt(m.get(), CURLMOPT_MAXCONNECTS, 64L);
        return m;
    }();
    return multi.get();
}

}  // namespace

std::vector<ProbeReply> callRound(const BoardTarget &target, const Module &module,
                                  const std::vector<ProbeCall> &calls,
                                  std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const long left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    BoardOptions options;
    options.url = target.callUrl;
    options.password = module.password;
    options.tls = {module.tls.caFile, module.tls.pinnedKey, !module.tls.verify};
    options.timeoutMs = std::max<long>(1, std::min<long>(module.timeout.count(), left));

    std::vector<BoardConnection> boards;
    std::vector<BoardCall> requests;
    for (const ProbeCall &call : calls) {
        boards.push_back(connectBoard(options));
        requests.push_back({call.name, call.data.get()});
    }
    std::vector<CallResult> results = callBoards(threadMulti(), boards, requests);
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
