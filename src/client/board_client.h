// The board client: calls of a board's service over HTTP(S), as the clients
// (tolvictl, the exporter) make them.
//
//   tolvi::BoardOptions options{.url = "https://board-a:7891", .password = secret};
//   options.tls.caCert = "board-a.pem";
//   tolvi::BoardConnection board = tolvi::connectBoard(options);
//   tolvi::JsonPtr data = tolvi::paramArray({{"fanNr", tolvi::JsonPtr(json_integer(0))}});
//   tolvi::CallResult r = tolvi::callBoard(board, "TolviGetFanSpeed", data.get());
//   if (r.failure == tolvi::Failure::None) ... r.reply is {"ret": 0, "outs": [...]}
//
// A connection is one curl handle: calls through it reuse its kept-alive
// connection. It is not for use by two threads at once; give each thread its
// own. HTTPS is verified against the system's authorities unless told otherwise.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json_ptr.h"

namespace tolvi {

struct TlsOptions {
    std::string caCert;     // a PEM file of authorities (a board's own certificate) to verify by
    std::string pin;        // "sha256//BASE64[;sha256//...]": the board's public key must match;
                            // without caCert the pin alone decides whom to trust
    bool insecure = false;  // neither the certificate nor the host name is checked
};

struct BoardOptions {
    // "https://host:7891", "http://host:7890/ws/tolvipost", or a bare host name
    // (https on port 7891). Without a path the call URI is /ws/tolviremote.
    std::string url;
    std::optional<std::string> password;  // for the user "admin"; none: curl's netrc
    std::string netrcFile;                // the netrc file to use; empty: ~/.netrc
    TlsOptions tls;
    long timeoutMs = 10000;  // for one whole call, connecting included
};

enum class Failure {
    None,        // the board answered a result or error object: see reply
    Auth,        // the board refused the credentials ({"auth": "authorization error"})
    Connection,  // no exchange with the board: resolving, connecting, TLS, time-out
    Http,        // an HTTP status other than 200
    Reply,       // a reply that is not a JSON object
};

struct CurlDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

struct BoardConnection {
    BoardOptions options;
    std::string callUrl;  // the URL that calls are posted to
    CurlHandle handle;    // none when curl could not make one; every call then fails
    CurlList headers;
};

struct CallResult {
    Failure failure = Failure::None;
    std::string
        error;  // for a failure: curl's error text, the HTTP status, or why the reply is bad
    long httpStatus = 0;
    std::string body;  // the reply body as it came
    JsonPtr reply;     // the parsed body (for Failure::None and Failure::Auth)
};

// The URL that calls to `url` go to (see BoardOptions::url).
std::string callUrlOf(std::string_view url);

// A connection to the board; nothing is sent before the first call.
BoardConnection connectBoard(BoardOptions options);

// The form body of a call: "tolviCall=NAME&data=" and the URL-encoded JSON text
// of `data` (JSON null for none).
std::string formBody(std::string_view call, json_t *data);

// One call: `data` is the parameter array, borrowed.
CallResult callBoard(BoardConnection &board, std::string_view call, json_t *data);

// ---- the call protocol's values ---------------------------------------------

// The parameter array [{"i": name, "v": value}, ...], in the order given.
JsonPtr paramArray(std::initializer_list<std::pair<const char *, JsonPtr>> entries);
void addParam(json_t *params, const char *name, JsonPtr value);

// "ret" of a result object; none for an error object or anything else.
std::optional<int64_t> replyStatus(json_t *reply);

// The "v" of the first output entry named `name` in a result object (borrowed),
// or null. Also looks in a record, given as the array of its entries.
json_t *outputValue(json_t *replyOrRecord, std::string_view name);

// A short text for a failure kind: "wrong credentials", "connection failed" ...
const char *failureText(Failure failure);

}  // namespace tolvi
