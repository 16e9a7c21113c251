// Directory listings of the document root's folders, written by the service so
// that files it never serves do not show in them.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

struct mg_connection;

namespace tolvi {

// Lists `directory` (the folder that the request's `uri`, ending in "/",
// names) in the web server's listing format, sorted as the query string asks
// ("n", "d" or "s", then "a" or "d"). Entries for which `hidden` is true are
// left out. With `headOnly`, only the reply header is sent.
void sendDirectoryListing(mg_connection *conn, const std::string &directory, const std::string &uri,
                          const std::function<bool(const struct stat &)> &hidden, bool headOnly);

// `text` with every byte but letters, digits, "-._~" and those of `alsoKept`
// percent-encoded.
std::string urlEscape(std::string_view text, std::string_view alsoKept = "");

}  // namespace tolvi
