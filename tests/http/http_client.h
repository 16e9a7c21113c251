// A byte-exact HTTP/1.1 client over plain TCP or TLS, for talking to a
// running service: what is sent and received is exactly what the test says.
#pragma once

#include <openssl/ssl.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvi::test {

// One client connection; closed when it goes.
struct HttpConnection {
    int fd = -1;
    SSL *ssl = nullptr;
    std::string pending;  // bytes received and not yet taken

    HttpConnection() = default;
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;
    HttpConnection(HttpConnection &&other) noexcept;
    HttpConnection &operator=(HttpConnection &&other) noexcept;
    ~HttpConnection();

    bool open() const { return fd >= 0; }
};

// Connects to 127.0.0.1:port, with a TLS handshake when `tls` (the server's
// certificate is not checked). Not open() on failure.
HttpConnection connectTo(int port, bool tls);

bool sendAll(HttpConnection &conn, std::string_view bytes);

// One reply: head up to and including the empty line, then as many body
// bytes as its "Content-Length" says. None on a timeout or a closed
// connection before the reply is whole.
struct HttpReply {
    std::string head;
    std::string body;
    int status = 0;
    std::string raw() const { return head + body; }
};
std::optional<HttpReply> readReply(HttpConnection &conn, int timeoutMs = 10000);

// Whatever arrives within `waitMs` (beyond a reply already read), and whether
// the server closed the connection.
struct Leftover {
    std::string bytes;
    bool closed = false;
};
Leftover readLeftover(HttpConnection &conn, int waitMs);

// "Basic " + base64("admin:" + password).
std::string basicAuth(std::string_view password);

// The form body of a call: "tolviCall=" name "&data=" and the URL-encoded data.
std::string formBody(std::string_view name, std::string_view dataJson);
std::string urlEncode(std::string_view text);

// A POST to `uri` with the body, "Content-Length" and, when given, the
// Authorization value.
std::string postRequest(std::string_view uri, std::string_view body,
                        std::optional<std::string> authorization);

}  // namespace tolvi::test
