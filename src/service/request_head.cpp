#include "request_head.h"

#include <civetweb.h>
#include <strings.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tolvi {
namespace {

// The web server's buffer for a request head (its "max_request_size"), and
// how far past the start of the request line the check below reads: the
// byte after a head that fills the buffer to its end would lie beyond it, so
// longer heads are refused rather than looked into. White space before the
// request line, which the web server skips, also takes room in the buffer:
// only a head behind more than 4 KiB of it that ends exactly at the buffer's
// end with a bare "\n\n" would have the check read one byte past it.
constexpr std::ptrdiff_t kHeadBuffer = 16384;
constexpr std::ptrdiff_t kCheckedSpan = kHeadBuffer * 3 / 4;

// CivetWeb 1.15 parses the head in place: each header line's end ("\r\n" or
// "\n") is overwritten with zero bytes and parsing stops at the first line
// that does not start with a header name, taking it for the end of the head.
// The head's final "\n" is zeroed too. So right after the last header's value
// there is its line end, and then the head's empty line ("\r" or a zero)
// unless a line followed that the web server dropped: one starting with a
// space or tab, or one past the MG_MAX_HEADERS (64) that it keeps. Null when
// the head is sound, else why not.
const char *droppedLine(const mg_request_info &request) {
    if (request.num_headers <= 0) return nullptr;
    const char *value = request.http_headers[request.num_headers - 1].value;
    const char *end = value + std::strlen(value);  // end[0]: the zeroed "\r" or "\n"
    if (end[1] == '\r') return nullptr;            // "\n" then the empty line "\r\n"
    if (end[1] != '\0') return "a header line the server does not read";  // "\n", a line
    // "\r\n" and the next line, or "\n\n" and the head ended: then end[2] is
    // the first byte after the head, which is in the buffer unless the head
    // fills it to the last byte. A head that long is not looked into.
    if (end + 2 - request.request_method >= kCheckedSpan) return "a request head too long";
    if (end[2] != '\r' && end[2] != '\0') return "a header line the server does not read";
    return nullptr;
}

bool allDigits(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

const char *unsoundHead(const mg_request_info &request) {
    if (const char *reason = droppedLine(request)) return reason;
    const char *length = nullptr;
    bool transferEncoding = false;
    for (int i = 0; i < request.num_headers; ++i) {
        const mg_header &header = request.http_headers[i];
        if (strcasecmp(header.name, "Transfer-Encoding") == 0) transferEncoding = true;
        if (strcasecmp(header.name, "Content-Length") != 0) continue;
        if (!allDigits(header.value)) return "a Content-Length that is not a number";
        if (length && std::strcmp(length, header.value) != 0)
            return "two different Content-Lengths";
        length = header.value;
    }
    if (length && transferEncoding) return "both Transfer-Encoding and Content-Length";
    return nullptr;
}

int refuseUnsoundHead(mg_connection *conn) {
    const mg_request_info *request = mg_get_request_info(conn);
    const char *reason = request ? unsoundHead(*request) : nullptr;
    if (!reason) return 0;
    mg_disable_connection_keep_alive(conn);
    mg_send_http_error(conn, 400, "Bad request: %s", reason);
    return 400;
}

}  // namespace tolvi
