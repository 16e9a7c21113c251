#include "call_endpoint.h"

#include <civetweb.h>

#include <cstring>
#include <string>
#include <string_view>

#include "call_request.h"
#include "debug_log.h"
#include "form_body.h"
#include "freed_memory.h"

namespace tolvi {
namespace {

constexpr std::string_view kPreflightReply =
    "HTTP/1.1 200 OK\r\n"
    "Cache-Control: private\r\n"
    "Allow: OPTIONS,GET,POST\r\n"
    "Server: Microsoft-IIS/7.0\r\n"
    "Public: OPTIONS,POST\r\n"
    "Access-Control-Allow-Origin: * \r\n"
    "Access-Control-Allow-Methods: GET,POST \r\n"
    "Access-Control-Allow-Headers: Content-Type, Authorization, Accept \r\n"
    "Date: Thu, 12 Mar 2009 20:03:29 GMT\r\n"
    "Content-Length: 0\r\n"
    "\r\n";
static_assert(kPreflightReply.size() == 315);

// Unread body bytes up to this many are read and dropped so the connection
// can stay open; a longer rest closes it instead of tying up a worker.
constexpr long long kMaxDiscard = 1 << 20;

struct RequestBody {
    mg_connection *conn;
    long long length;  // from "Content-Length"; -1 without one
    long long taken = 0;
};

// Only a body with a "Content-Length" is readable.
int readBody(void *context, char *buffer, size_t size) {
    auto &body = *static_cast<RequestBody *>(context);
    if (body.length < 0 || body.taken >= body.length) return 0;
    int n = mg_read(body.conn, buffer, size);
    if (n > 0) body.taken += n;
    return n;
}

// Whatever of the body the endpoint did not read must not be taken for the
// start of the next request on a kept-alive connection.
void discardRest(RequestBody &body) {
    bool unknownLength = body.length < 0 && (mg_get_header(body.conn, "Transfer-Encoding") ||
                                             mg_get_header(body.conn, "Content-Length"));
    if (unknownLength || body.length - body.taken > kMaxDiscard) {
        mg_disable_connection_keep_alive(body.conn);
        return;
    }
    char sink[CHUNK_SIZE];
    while (body.taken < body.length) {
        int n = mg_read(body.conn, sink, sizeof sink);
        if (n <= 0) {
            mg_disable_connection_keep_alive(body.conn);
            return;
        }
        body.taken += n;
    }
}

void writeAll(mg_connection *conn, std::string_view bytes) {
    // One write: split writes of a small reply wait on the peer's delayed
    // acknowledgement when Nagle's algorithm holds the second one back.
    mg_write(conn, bytes.data(), bytes.size());
}

void serveCall(mg_connection *conn, RequestBody &body) {
    CallInProgress call;
    BodyReader reader{{&body, readBody}};
    const std::string reply = serveCallRequest(mg_get_header(conn, "Authorization"), reader);
    writeAll(conn, reply);
    call.large =
        reply.size() >= LARGE_CALL_BYTES || body.taken >= static_cast<long long>(LARGE_CALL_BYTES);
}

bool isCallUri(const char *uri) {
    return uri &&
           (std::strcmp(uri, "/ws/tolvipost") == 0 || std::strcmp(uri, "/ws/tolviremote") == 0);
}

}  // namespace

int callEndpoint(struct mg_connection *conn) {
    const mg_request_info *info = mg_get_request_info(conn);
    if (!info || !info->request_method) return 0;
    RequestBody body{conn, info->content_length};
    if (std::strcmp(info->request_method, "OPTIONS") == 0) {
        debugLog(LOG_REQUEST, "OPTIONS\n");
        writeAll(conn, kPreflightReply);
    } else if (isCallUri(info->local_uri)) {
        serveCall(conn, body);
    } else {
        return 0;
    }
    discardRest(body);
    return 1;
}

}  // namespace tolvi
