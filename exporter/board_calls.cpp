#include "board_calls.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tolvi::exporter {
namespace {

struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Each server thread keeps its multi handle, whose connection cache keeps the
// connections to the boards alive from one probe to the next.
CURLM *threadMulti() {
    thread_local Multi multi = [] {
        Multi m(curl_multi_init());
        curl_multi_setopt(m.get(), CURLMOPT_MAXCONNECTS, 64L);
        return m;
    }();
    return multi.get();
}

size_t appendBody(char *data, size_t size, size_t count, void *user) {
    auto *body = static_cast<std::string *>(user);
    // A call reply is small; a board that sends more is not a board.
    if (body->size() + size * count > (4u << 20)) return 0;
    body->append(data, size * count);
    return size * count;
}

struct Transfer {
    Easy easy;
    std::string body;
    std::string request;
    char error[CURL_ERROR_SIZE] = "";
    size_t call = 0;
    CURLcode result = CURLE_GOT_NOTHING;  // until the transfer is done
};

std::string formBody(CURL *easy, const BoardCall &call) {
    char *text = json_dumps(call.data.get(), JSON_COMPACT);
    char *escaped = curl_easy_escape(easy, text ? text : "[]", 0);
    std::string body = "tolviCall=" + call.name + "&data=" + (escaped ? escaped : "");
    curl_free(escaped);
    free(text);
    return body;
}

void setUp(Transfer &t, const BoardTarget &target, const Module &module, const BoardCall &call,
           long timeoutMs) {
    CURL *easy = t.easy.get();
    t.request = formBody(easy, call);
    curl_easy_setopt(easy, CURLOPT_URL, target.callUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.request.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(t.request.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(easy, CURLOPT_USERNAME, module.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, module.password.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t.body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, module.tls.verify ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, module.tls.verify ? 2L : 0L);
    if (!module.tls.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, module.tls.caFile.c_str());
    } else if (!module.tls.verify) {
        // Nothing to verify by: the system's authorities need not be loaded.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (!module.tls.pinnedKey.empty())
        curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, module.tls.pinnedKey.c_str());
}

BoardReply finish(Transfer &t, CURLcode code) {
    BoardReply reply;
    if (code == CURLE_GOT_NOTHING && !*t.error) {
        reply.failure = "no reply";
        return reply;
    }
    if (code != CURLE_OK) {
        reply.failure = *t.error ? t.error : curl_easy_strerror(code);
        return reply;
    }
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        reply.failure = "HTTP status " + std::to_string(status);
        return reply;
    }
    json_error_t error;
    reply.reply.reset(json_loadb(t.body.data(), t.body.size(), 0, &error));
    if (!json_is_object(reply.reply.get())) {
        reply.failure = "the reply is not a JSON object";
    } else if (json_object_get(reply.reply.get(), "auth")) {
        reply.failure = "the board refused the credentials";
    }
    return reply;
}

}  // namespace

std::vector<BoardReply> callRound(const BoardTarget &target, const Module &module,
                                  const std::vector<BoardCall> &calls,
                                  std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    CURLM *multi = threadMulti();
    std::vector<BoardReply> replies(calls.size());
    std::vector<size_t> pending(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) pending[i] = i;
    // A board closes connections that stay idle for a moment; a call that
    // found its kept-alive connection closed is made once more on a new one.
    for (int pass = 0; pass < 2 && !pending.empty(); ++pass) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        const long timeoutMs = std::max<long>(1, std::min<long>(module.timeout.count(), left));
        std::vector<std::unique_ptr<Transfer>> transfers;
        for (size_t i : pending) {
            auto t = std::make_unique<Transfer>();
            t->easy.reset(curl_easy_init());
            t->call = i;
            setUp(*t, target, module, calls[i], timeoutMs);
            if (pass > 0) curl_easy_setopt(t->easy.get(), CURLOPT_FRESH_CONNECT, 1L);
            curl_multi_add_handle(multi, t->easy.get());
            transfers.push_back(std::move(t));
        }
        int running = static_cast<int>(transfers.size());
        while (running > 0) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
        }
        int queued;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            for (auto &t : transfers)
                if (t->easy.get() == message->easy_handle) t->result = message->data.result;
        }
        pending.clear();
        for (auto &t : transfers) {
            curl_multi_remove_handle(multi, t->easy.get());
            const bool closedUnderfoot = t->result == CURLE_SEND_ERROR ||
                                         t->result == CURLE_RECV_ERROR ||
                                         t->result == CURLE_GOT_NOTHING;
            if (closedUnderfoot && pass == 0 && steady_clock::now() < deadline)
                pending.push_back(t->call);
            else
                replies[t->call] = finish(*t, t->result);
        }
    }
    return replies;
}

}  // namespace tolvi::exporter
