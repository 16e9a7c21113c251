#include "call_endpoint.h"

#include <civetweb.h>

#include <chrono>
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

// The largest body a call needs is a full 262144-byte write, about 370 KB
// URL-encoded; a body declared longer is refused before it is read.
constexpr long long kMaxBody = 4LL << 20;

// A body must arrive whole within this time; a slower one is cut off and its
// connection closed. The web server's own time-out bounds each single read.
constexpr std::chrono::seconds kBodyDeadline{30};

struct RequestBody {
    mg_connection *conn;
    long long length;  // from "Content-Length"; -1 without one
    long long taken = 0;
    bool refused = false;  // too long: nothing of it is read
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + kBodyDeadline;
};

// Only a body with a "Content-Length" within kMaxBody is readable; past the
// deadline a read fails.
int readBody(void *context, char *buffer, size_t size) {
    auto &body = *static_cast<RequestBody *>(context);
    if (body.refused || body.length < 0 || body.taken >= body.length) return 0;
    if (std::chrono::steady_clock::now() > body.deadline) return -1;
    int n = mg_read(body.conn, buffer, size);
    if (n <= 0) return -1;  // closed or timed out before the declared end
    body.taken += n;
    return n;
}

// Whatever of the body the endpoint did not read is never read: draining it
// would let a client that holds back its body keep a worker for as long as
// it likes. The connection closes after the reply instead, so that the rest
// is not taken for the start of the next request either.
bool leavesBodyUnread(const RequestBody &body) {
    if (body.length < 0)
        return mg_get_header(body.conn, "Transfer-Encoding") ||
               mg_get_header(body.conn, "Content-Length");
    return body.taken < body.length;
}

// The reply with "Connection: close" at the end of its head, and the
// connection marked to close after it.
std::string closingReply(mg_connection *conn, std::string_view reply) {
    mg_disable_connection_keep_alive(conn);
    std::string out(reply);
    const size_t headEnd = out.find("\r\n\r\n");
    if (headEnd != std::string::npos) out.insert(headEnd + 2, "Connection: close\r\n");
    return out;
}

// A reply to HEAD is its head alone.
std::string_view headOf(std::string_view reply) {
    const size_t headEnd = reply.find("\r\n\r\n");
    return headEnd == std::string_view::npos ? reply : reply.substr(0, headEnd + 4);
}

void writeAll(mg_connection *conn, std::string_view bytes) {
    // One write: split writes of a small reply wait on the peer's delayed
    // acknowledgement when Nagle's algorithm holds the second one back.
    mg_write(conn, bytes.data(), bytes.size());
}

// The reply as the request must have it: with "Connection: close" when part
// of the body was left unread, and only its head for HEAD.
void sendReply(mg_connection *conn, const mg_request_info &info, const RequestBody &body,
               std::string_view reply) {
    std::string closing;
    if (leavesBodyUnread(body)) {
        closing = closingReply(conn, reply);
        reply = closing;
    }
    const bool headOnly = std::strcmp(info.request_method, "HEAD") == 0;
    writeAll(conn, headOnly ? headOf(reply) : reply);
}

void serveCall(mg_connection *conn, const mg_request_info &info, RequestBody &body) {
    CallInProgress call;
    BodyReader reader{{&body, readBody}};
    const std::string reply =
        serveCallRequest(mg_get_header(conn, "Authorization"), reader, info.remote_addr);
    sendReply(conn, info, body, reply);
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
    body.refused = body.length > kMaxBody;
    if (std::strcmp(info->request_method, "OPTIONS") == 0) {
        debugLog(LOG_REQUEST, "OPTIONS\n");
        sendReply(conn, *info, body, kPreflightReply);
    } else if (isCallUri(info->local_uri)) {
        serveCall(conn, *info, body);
    } else {
        return 0;
    }
    return 1;
}

}  // namespace tolvi
