// The service's rules for static files of the management page, applied to every
// request that the call endpoint leaves to the web server.
#pragma once

#include <string>
#include <vector>

struct mg_connection;
struct stat;

namespace tolvi {

struct StaticFileRule {
    std::string documentRoot;  // as the web server holds it
    // Never served and left out of directory listings, whatever name or link
    // leads to them: the TLS certificate with its private key, the password file.
    std::vector<std::string> hiddenFiles;
};

// Returns 0 when the web server is to serve the request as usual, otherwise
// the status of the reply written here: 404 for a hidden file, the whole file
// for a conditional request of a file that must never be answered "not
// modified", the file's compressed copy, or a directory listing without the
// hidden files.
int applyStaticFileRule(mg_connection *conn, const StaticFileRule &rule);

// Whether `info` is one of the rule's hidden files, under any name.
bool isHiddenFile(const struct stat &info, const StaticFileRule &rule);

// Files whose path contains ".nocache." or "index.html" are always sent whole,
// whatever a conditional request says.
bool alwaysSentWhole(const std::string &path);

}  // namespace tolvi
