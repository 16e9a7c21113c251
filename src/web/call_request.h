// One request on a call URI, from its Authorization header and form body to
// the complete reply: the fixed header block, the length line and the JSON.
#pragma once

#include <jansson.h>

#include <string>
#include <string_view>

#include "form_body.h"
#include "json_ptr.h"

namespace tolvi {

// The start of every reply on a call URI; the length line ends it.
constexpr std::string_view CALL_REPLY_HEADER =
    "HTTP/1.1 200 OK\r\n"
    "Cache: no-cache\r\n"
    "Access-Control-Allow-Origin: * \r\n"
    "Access-Control-Allow-Methods: GET,POST \r\n"
    "Access-Control-Allow-Headers: Content-Type, Authorization, Accept \r\n"
    "Content-Type: application/x-javascript\r\n";

constexpr std::string_view AUTH_FAILURE_BODY = "{\"auth\": \"authorization error\"}";
constexpr std::string_view BAD_FORM_BODY =
    "{\"error\": \"server error\", \"errorMsg\": \"bad data\"}";

// The whole reply to a call request. `authorization` is the header's value or
// null; the body is read from `reader` only once the credentials pass. With a
// `client` address, failed log-ins count against it (login_guard.h).
std::string serveCallRequest(const char *authorization, BodyReader &reader,
                             const char *client = nullptr);

struct CallReply {
    JsonPtr json;             // none when the JSON library could not make one
    bool quotesData = false;  // the reply may quote the request's data (a parse error)
};

// Parses the data from `reader` and runs the named call on it.
CallReply executeCall(const std::string &name, BodyReader &reader);

// {"error": "JSON", "errorMsg": {"line", "column", "position", "text"}}.
JsonPtr makeJsonErrorObject(const json_error_t &error);

}  // namespace tolvi
