// The call endpoint: the web server's request callback for the CORS
// pre-flight and the two call URIs.
#pragma once

struct mg_connection;

namespace tolvi {

// Answers an OPTIONS request or a call to "/ws/tolviremote" or "/ws/tolvipost"
// and returns 1; returns 0, having sent nothing, for every other request, which
// the web server then serves from its document root.
int callEndpoint(struct mg_connection *conn);

}  // namespace tolvi
