/*
 * Posts form-encoded calls to a board's service and sorts each outcome into a reply or a kind of
 * failure. connectBoard completes the URL and sets the options that hold for the connection's
 * life; callBoard then sets only the body, the reply target and the error buffer on that same curl
 * handle, so calls on one connection must follow one another. The remaining functions build the
 * parameter array that a call sends and pick values out of its reply.
 */
#include "board_client.h"

#include <mutex>

namespace tolvi {
namespace {

// A reply larger than this is no reply of the service (its largest is a few
// hundred kilobytes).
constexpr size_t kMaxReply = 16u << 20;

struct JsonFree {
    void operator()(char *text) const { std::free(text); }
};
// Text from curl_easy_escape has to go back through curl_free, unlike the text of json_dumps,
// hence a deleter for each.
struct CurlFree {
    void operator()(char *text) const { curl_free(text); }
};

// Curl hands over the body piece by piece. A return value other than the count given makes it stop
// with CURLE_WRITE_ERROR, which callBoard words as a reply that is too large.
size_t appendBody(char *bytes, size_t size, size_t count, void *target) {
    auto *body = static_cast<std::string *>(target);
    size_t n = size * count;
    if (body->size() + n > kMaxReply) return 0;  // curl ends the transfer with an error
    body->append(bytes, n);
    return n;
}

void setUp(BoardConnection &board) {
    CURL *h = board.handle.get();
    const BoardOptions &o = board.options;
    curl_easy_setopt(h, CURLOPT_URL, board.callUrl.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, o.timeoutMs);
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (o.password) {
        curl_easy_setopt(h, CURLOPT_USERNAME, "admin");
        curl_easy_setopt(h, CURLOPT_PASSWORD, o.password->c_str());
    } else {
        // The netrc entry of the board's host gives the login (admin) too.
        curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
        if (!o.netrcFile.empty()) curl_easy_setopt(h, CURLOPT_NETRC_FILE, o.netrcFile.c_str());
    }
    // The body goes with the request; no wait for "100 Continue".
    board.headers.reset(curl_slist_append(nullptr, "Expect:"));
    // Curl copies the option strings but not this list, so the connection has to own it for as
    // long as the handle is used.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, board.headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);

    const TlsOptions &tls = o.tls;
    if (!tls.caCert.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, tls.caCert.c_str());
    if (!tls.pin.empty()) curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, tls.pin.c_str());
    // A pinned key identifies the board by itself; authorities are asked only
    // when they are given as well.
    bool verify = !tls.insecure && (tls.pin.empty() || !tls.caCert.empty());
    // With a pin alone both checks are off and curl still compares the key; with a pin and caCert,
    // all of them must hold. insecure turns both off even when caCert is given.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
}

}  // namespace

std::string callUrlOf(std::string_view url) {
    std::string full(url);
    size_t scheme = full.find("://");
    if (scheme == std::string::npos) {
        // A bare address is the service's TLS port, unless it names a port.
        size_t hostEnd = full.find('/');
        std::string_view host = std::string_view(full).substr(0, hostEnd);
        size_t colon = host.rfind(':'), bracket = host.rfind(']');  // [::1] is no port
        bool hasPort = colon != std::string_view::npos &&
                       (bracket == std::string_view::npos || colon > bracket);
        // Inserted at the end of the host, so before a path: "board-a/x" becomes "board-a:7891/x".
        if (!hasPort) full.insert(host.size(), ":7891");
        full = "https://" + full;
        scheme = 5;
    }
    // The search starts behind "://", whose own slashes would otherwise pass for the path.
    size_t path = full.find('/', scheme + 3);
    if (path == std::string::npos)
        full += "/ws/tolviremote";
    else if (full.size() == path + 1)
        full += "ws/tolviremote";
    return full;
}

BoardConnection connectBoard(BoardOptions options) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    BoardConnection board{std::move(options), {}, CurlHandle(curl_easy_init()), {}};
    board.callUrl = callUrlOf(board.options.url);
    // Without a handle the options are skipped, and callBoard reports the failure at the first
    // call.
    if (board.handle) setUp(board);
    return board;
}

// The call name goes in as it stands; only the JSON text is escaped. JSON_ENCODE_ANY is needed
// because the null sent for missing data is neither an array nor an object.
std::string formBody(std::string_view call, json_t *data) {
    std::unique_ptr<char, JsonFree> text(
        json_dumps(data ? data : json_null(), JSON_COMPACT | JSON_ENCODE_ANY));
    std::string body = "tolviCall=";
    body += call;
    body += "&data=";
    if (!text) return body;
    std::unique_ptr<char, CurlFree> escaped(curl_easy_escape(nullptr, text.get(), 0));
    if (escaped) body += escaped.get();
    return body;
}

CallResult callBoard(BoardConnection &board, std::string_view call, json_t *data) {
    CallResult result;
    if (!board.handle) {
        result.failure = Failure::Connection;
        result.error = "curl could not make a handle";
        return result;
    }
    CURL *h = board.handle.get();
    std::string body = formBody(call, data);
    char errorText[CURL_ERROR_SIZE] = "";
    // Curl keeps only a pointer to the body, so `body` has to outlive the transfer. This pointer
    // and the one to errorText are cleared afterwards, as both buffers end with this function.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    CURLcode code = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    if (code != CURLE_OK) {
        result.failure = Failure::Connection;
        result.error = *errorText ? errorText : curl_easy_strerror(code);
        if (code == CURLE_WRITE_ERROR) result.error = "the reply is larger than 16 MiB";
        return result;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    if (result.httpStatus != 200) {
        result.failure = Failure::Http;
        result.error = "HTTP status " + std::to_string(result.httpStatus);
        return result;
    }
    json_error_t error;
    // Without flags jansson accepts only an array or an object at the top level, so a text that
    // parses and still fails the next check is an array.
    result.reply.reset(json_loadb(result.body.data(), result.body.size(), 0, &error));
    if (!json_is_object(result.reply.get())) {
        result.reply.reset();
        result.failure = Failure::Reply;
        result.error = std::string("the reply is not a JSON object: ") +
                       (*error.text ? error.text : "another JSON value");
        return result;
    }
    // Refused credentials arrive with status 200 as an object with "auth"; the reply stays
    // available to the caller.
    if (json_object_get(result.reply.get(), "auth")) {
        result.failure = Failure::Auth;
        result.error = "the board refused the credentials of the user admin";
    }
    return result;
}

// The elements of an initializer list are const and cannot be moved from, so each value gets a
// second reference, which addParam takes over.
JsonPtr paramArray(std::initializer_list<std::pair<const char *, JsonPtr>> entries) {
    JsonPtr params(json_array());
    for (const auto &[name, value] : entries)
        addParam(params.get(), name, JsonPtr(json_incref(value.get())));
    return params;
}

void addParam(json_t *params, const char *name, JsonPtr value) {
    json_t *entry = json_object();
    json_object_set_new(entry, "i", json_string(name));
    json_object_set_new(entry, "v", value ? value.release() : json_null());
    json_array_append_new(params, entry);
}

std::optional<int64_t> replyStatus(json_t *reply) {
    json_t *ret = json_object_get(reply, "ret");
    if (!json_is_integer(ret)) return std::nullopt;
    return json_integer_value(ret);
}

// An entry without a string "i" is passed over. Anything that is not an array counts as having no
// entries and gives null.
json_t *outputValue(json_t *replyOrRecord, std::string_view name) {
    json_t *entries =
        json_is_object(replyOrRecord) ? json_object_get(replyOrRecord, "outs") : replyOrRecord;
    size_t i;
    json_t *entry;
    json_array_foreach(entries, i, entry) {
        const char *n = json_string_value(json_object_get(entry, "i"));
        if (n && name == n) return json_object_get(entry, "v");
    }
    return nullptr;
}

const char *failureText(Failure failure) {
    switch (failure) {
        case Failure::None:
            return "no failure";
        case Failure::Auth:
            return "wrong credentials";
        case Failure::Connection:
            return "connection failed";
        case Failure::Http:
            return "HTTP failure";
        case Failure::Reply:
            return "bad reply";
    }
    return "failure";
}

}  // namespace tolvi
