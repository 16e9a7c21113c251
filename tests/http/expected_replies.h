// The service's fixed reply bytes as a client must receive them, spelled out
// here once for every suite that checks them (and apart from the service's
// own constants, so that a change there shows).
#pragma once

#include <string>

namespace tolvi::test {

inline const std::string kPreflight =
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

// The header block of every call reply, before its "Content-Length".
inline const std::string kCallHeader =
    "HTTP/1.1 200 OK\r\n"
    "Cache: no-cache\r\n"
    "Access-Control-Allow-Origin: * \r\n"
    "Access-Control-Allow-Methods: GET,POST \r\n"
    "Access-Control-Allow-Headers: Content-Type, Authorization, Accept \r\n"
    "Content-Type: application/x-javascript\r\n";

inline const std::string kAuthFailure = R"({"auth": "authorization error"})";
inline const std::string kBadData = R"({"error": "server error", "errorMsg": "bad data"})";

// A whole call reply with `body`.
inline std::string callReply(const std::string &body) {
    return kCallHeader + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The same reply when the request's body is left unread: the connection
// closes after it.
inline std::string closingCallReply(const std::string &body) {
    return kCallHeader + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace tolvi::test
