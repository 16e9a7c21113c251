/*
 * Opens loopback connections, plain or TLS, sends prepared request bytes and cuts the received
 * stream into replies. All received bytes come through receiveSome: readReply collects them in the
 * connection's `pending`, takes one reply off its front and leaves the rest there, and
 * readLeftover drains that rest together with later bytes. Both turn their timeout into one
 * deadline, so a reply arriving in pieces gets no extra time. The functions at the end only build
 * text: postRequest joins the results of basicAuth and formBody into bytes for sendAll.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tolvi::test {
namespace {

// Built on the first call and then shared by the TLS connections for the rest of the process; it
// is not freed.
SSL_CTX *clientContext() {
    static SSL_CTX *context = [] {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        return ctx;
    }();
    return context;
}

// Reads what is there, waiting up to `timeoutMs`: the count, 0 at the peer's
// close, -1 on a timeout or error.
int receiveSome(HttpConnection &conn, char *buffer, size_t size, int timeoutMs) {
    // Decrypted bytes may already wait inside the SSL object while the socket itself is empty.
    // Polling first would then sit out the timeout with data at hand.
    if (conn.ssl && SSL_pending(conn.ssl) > 0)
        return SSL_read(conn.ssl, buffer, static_cast<int>(size));
    pollfd p{conn.fd, POLLIN, 0};
    int ready;
    do ready = poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    if (conn.ssl) {
        int n = SSL_read(conn.ssl, buffer, static_cast<int>(size));
        if (n > 0) return n;
        int error = SSL_get_error(conn.ssl, n);
        // What arrived completed no application data, so the wait starts again.
        if (error == SSL_ERROR_WANT_READ) return receiveSome(conn, buffer, size, timeoutMs);
        // A peer's orderly TLS close gives SSL_ERROR_ZERO_RETURN; a failure at the socket level
        // counts as a close too.
        return error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL ? 0 : -1;
    }
    ssize_t n = recv(conn.fd, buffer, size, 0);
    // A reset also means that the peer is gone, so it is reported like a close.
    if (n < 0) return errno == ECONNRESET ? 0 : -1;
    return static_cast<int>(n);
}

// Rounds towards zero: with 0.9 ms left the result is 0, which callers treat as time up. Past the
// deadline it is zero or negative.
long long remainingMs(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
        .count();
}

// Bytes until `pending` holds `count`; false at a timeout or close.
bool fill(HttpConnection &conn, size_t count, std::chrono::steady_clock::time_point deadline) {
    char buffer[16384];
    // `count` is the total wanted in `pending`, not the number of new bytes: with 100 there and a
    // count of 101, a read of any size ends the loop. Surplus bytes stay for the next reader.
    while (conn.pending.size() < count) {
        long long left = remainingMs(deadline);
        if (left <= 0) return false;
        int n = receiveSome(conn, buffer, sizeof buffer, static_cast<int>(left));
        if (n <= 0) return false;
        conn.pending.append(buffer, n);
    }
    return true;
}

// The search starts behind the first line break, so the status line is never taken for a header.
// The first match in any case wins: "Content-Length: 12" leaves " 12", whose blank stoull skips.
std::optional<size_t> contentLength(std::string_view head) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string_view::npos) {
        at += 2;
        std::string_view line = head.substr(at, head.find("\r\n", at) - at);
        if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0)
            return std::stoull(std::string(line.substr(15)));
    }
    return std::nullopt;
}

}  // namespace

HttpConnection::HttpConnection(HttpConnection &&other) noexcept
    : fd(other.fd), ssl(other.ssl), pending(std::move(other.pending)) {
    // Leaves the source without handles, so that its destructor does not close what now belongs
    // here.
    other.fd = -1;
    other.ssl = nullptr;
}

HttpConnection &HttpConnection::operator=(HttpConnection &&other) noexcept {
    // The other side takes the old connection with it and closes it.
    std::swap(fd, other.fd);
    std::swap(ssl, other.ssl);
    std::swap(pending, other.pending);
    return *this;
}

HttpConnection::~HttpConnection() {
    // The TLS close goes out over the socket, so it must come before close(). SSL_free leaves the
    // descriptor open, because SSL_set_fd does not hand over its ownership.
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    if (fd >= 0) close(fd);
}

HttpConnection connectTo(int port, bool tls) {
    HttpConnection conn;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return conn;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // `conn` does not own the descriptor yet, so it has to be closed by hand here.
        close(fd);
        return conn;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    conn.fd = fd;
    if (tls) {
        conn.ssl = SSL_new(clientContext());
        SSL_set_fd(conn.ssl, fd);
        // The failed connection's destructor frees both handles; the caller gets an empty one.
        if (SSL_connect(conn.ssl) != 1) return HttpConnection();
    }
    return conn;
}

bool sendAll(HttpConnection &conn, std::string_view bytes) {
    while (!bytes.empty()) {
        int n;
        if (conn.ssl) {
            n = SSL_write(conn.ssl, bytes.data(), static_cast<int>(bytes.size()));
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE
            // would end the whole test process.
            ssize_t sent = send(conn.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            n = static_cast<int>(sent);
        }
        if (n <= 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::optional<HttpReply> readReply(HttpConnection &conn, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t end;
    // Asks for just one byte more each time, as the head's length is unknown, and searches again
    // from the start because the empty line may be split between two reads.
    while ((end = conn.pending.find("\r\n\r\n")) == std::string::npos)
        if (!fill(conn, conn.pending.size() + 1, deadline)) return std::nullopt;
    HttpReply reply;
    reply.head = conn.pending.substr(0, end + 4);
    // The code follows "HTTP/1.1 ", which is 9 characters long.
    if (reply.head.starts_with("HTTP/1.")) reply.status = std::atoi(reply.head.c_str() + 9);
    // Without a length the body counts as empty, and bytes behind the head stay in `pending`.
    size_t length = contentLength(reply.head).value_or(0);
    if (!fill(conn, end + 4 + length, deadline)) return std::nullopt;
    reply.body = conn.pending.substr(end + 4, length);
    conn.pending.erase(0, end + 4 + length);
    return reply;
}

Leftover readLeftover(HttpConnection &conn, int waitMs) {
    Leftover left{std::move(conn.pending), false};
    // A moved-from string has no specified content, so it is emptied explicitly.
    conn.pending.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buffer[4096];
    while (remainingMs(deadline) > 0) {
        int n = receiveSome(conn, buffer, sizeof buffer, static_cast<int>(remainingMs(deadline)));
        if (n == 0) {
            left.closed = true;
            break;
        }
        // A timeout or error ends the reading with `closed` still false.
        if (n < 0) break;
        left.bytes.append(buffer, n);
    }
    return left;
}

// Takes three bytes at a time as a 24-bit group and writes four 6-bit letters. For the password
// "a" the last group holds one byte, 0x61: its bits give 24 and 16, "Y" and "Q", and two "=" fill
// up, so the result is "Basic YWRtaW46YQ==".
std::string basicAuth(std::string_view password) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = "admin:" + std::string(password);
    std::string out = "Basic ";
    for (size_t i = 0; i < in.size(); i += 3) {
        // Without the cast, a byte from 0x80 up could be sign-extended and spoil the group's upper
        // bits.
        uint32_t group = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) group |= static_cast<uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) group |= static_cast<uint8_t>(in[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < in.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < in.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// Works byte by byte: a space becomes "%20", and a UTF-8 "ä" becomes "%C3%A4".
std::string urlEncode(std::string_view text) {
    std::string out;
    char escape[4];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

std::string formBody(std::string_view name, std::string_view dataJson) {
    // Only the data is encoded. The name goes out as it is, so it must not contain "&" or "=".
    return "tolviCall=" + std::string(name) + "&data=" + urlEncode(dataJson);
}

std::string postRequest(std::string_view uri, std::string_view body,
                        std::optional<std::string> authorization) {
    std::string request = "POST " + std::string(uri) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (authorization) request += "Authorization: " + *authorization + "\r\n";
    request += "Content-Type: application/x-www-form-urlencoded\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    return request;
}

}  // namespace tolvi::test
