// Checks of a request head that the web server reads leniently, so that no
// proxy or TLS terminator in front of the service can see another request in
// the same bytes (request smuggling).
#pragma once

struct mg_connection;
struct mg_request_info;

namespace tolvi {

// Why the head is refused, or null when it is sound: a line that the web
// server did not read as a header (one starting with a space or tab, or one
// past the most headers it keeps), a "Content-Length" that is not all digits
// or appears twice with different values, or "Transfer-Encoding" together
// with "Content-Length".
const char *unsoundHead(const mg_request_info &request);

// Answers 400 with the reason and closes the connection when the head is
// unsound; returns the status sent, or 0 when the request goes on.
int refuseUnsoundHead(mg_connection *conn);

}  // namespace tolvi
