// Compressed copies of the page's files: the page's build writes "<file>.gz"
// beside each file, and a client that accepts gzip is sent the copy with
// "Content-Encoding: gzip" instead of the file.
#pragma once

#include <string>
#include <vector>

struct mg_connection;

namespace tolvi {

struct StaticFileRule;

// The hidden files followed by the names of their compressed copies, which
// hold the same secrets and stay hidden too.
std::vector<std::string> withCompressedNames(std::vector<std::string> hiddenFiles);

// Whether an "Accept-Encoding" value takes gzip (a "q=0" refuses it).
bool acceptsGzip(const char *acceptEncoding);

// For a GET or HEAD of the regular file `path` (already cleared by the
// static file rules): sends its compressed copy when the client accepts gzip
// and the copy is a regular file that is not hidden. The build writes both;
// a file edited by hand needs its copy removed or written anew.
// Returns the status sent, or 0 when the file itself is to be served.
int sendCompressedCopy(mg_connection *conn, const std::string &path, bool headOnly,
                       const StaticFileRule &rule);

// For a name that does not exist: the web server itself falls back to
// "<name>.gz" for a client that accepts gzip, so a hidden file found there is
// refused (404). Returns 0 otherwise.
int refuseHiddenCopy(mg_connection *conn, const std::string &path, const StaticFileRule &rule);

}  // namespace tolvi
