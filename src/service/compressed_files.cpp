/*
 * Chooses between a file and its gzip copy for a request. acceptsGzip parses the client's header,
 * and sendCompressedCopy uses the answer before it looks for a copy on disk. A return of 0 means
 * nothing was sent and the caller still has to answer; any other value means the reply is done.
 * Hidden files are recognised by their stat data, so each copy is looked up before it is judged.
 */
#include "compressed_files.h"

#include <civetweb.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "static_files.h"

namespace tolvi {
namespace {

constexpr std::string_view kSuffix = ".gz";

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool sameWord(std::string_view a, std::string_view b) {
    // Sizes are compared first because the views are not zero-terminated and strncasecmp must stay
    // within both.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "q=0", "q=0.0", "q=0.000": the coding is refused.
bool refused(std::string_view parameters) {
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        std::string_view parameter = trim(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? "" : parameters.substr(semicolon + 1);
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
            parameter[1] != '=') {
            continue;
        }
        const std::string_view value = trim(parameter.substr(2));
        // The first q parameter decides. "0.000" holds only zeros and dots and refuses; "0.5" does
        // not, because of its 5; an empty value does not refuse either.
        return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
    }
    return false;
}

bool regularFile(const std::string &path, struct stat &info) {
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> withCompressedNames(std::vector<std::string> hiddenFiles) {
    // The count is fixed before the loop, since the list grows inside it and the added names must
    // not get a second suffix.
    const std::size_t count = hiddenFiles.size();
    for (std::size_t i = 0; i < count; i++) hiddenFiles.push_back(hiddenFiles[i] + ".gz");
    return hiddenFiles;
}

bool acceptsGzip(const char *acceptEncoding) {
    if (acceptEncoding == nullptr) return false;
    std::string_view list = acceptEncoding;
    // Holds the verdict of "*" until the list ends, as gzip may still be named later: "*;q=0,
    // gzip" accepts, while "gzip;q=0, *" refuses.
    bool any = false;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string_view coding = trim(item.substr(0, semicolon));
        const std::string_view parameters =
            semicolon == std::string_view::npos ? "" : item.substr(semicolon + 1);
        // A coding named on its own outweighs "*".
        if (sameWord(coding, "gzip") || sameWord(coding, "x-gzip")) return !refused(parameters);
        if (coding == "*") any = !refused(parameters);
    }
    return any;
}

int sendCompressedCopy(mg_connection *conn, const std::string &path, bool headOnly,
                       const StaticFileRule &rule) {
    if (!acceptsGzip(mg_get_header(conn, "Accept-Encoding"))) return 0;
    const std::string copy = path + std::string(kSuffix);
    struct stat compressed {};
    if (!regularFile(copy, compressed) || isHiddenFile(compressed, rule)) return 0;
    // The type comes from the original name, because the copy's ".gz" ending would describe the
    // compression rather than the content.
    const char *type = mg_get_builtin_mime_type(path.c_str());
    const bool conditional = mg_get_header(conn, "If-Modified-Since") != nullptr ||
                             mg_get_header(conn, "If-None-Match") != nullptr;
    // A file that must be sent whole skips the web server's own sending when the request is
    // conditional, so the client gets a full 200 instead of "not modified".
    if (!(conditional && alwaysSentWhole(path))) {
        // The web server's own sending: validators, "not modified", ranges.
        mg_send_mime_file2(conn, copy.c_str(), type,
                           "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
        return 200;
    }
    mg_response_header_start(conn, 200);
    mg_response_header_add(conn, "Content-Type", type, -1);
    mg_response_header_add(conn, "Content-Encoding", "gzip", -1);
    mg_response_header_add(conn, "Vary", "Accept-Encoding", -1);
    mg_response_header_add(conn, "Cache-Control", "no-cache, no-store, must-revalidate", -1);
    // The length is that of the compressed bytes, which are what the body carries.
    mg_response_header_add(conn, "Content-Length", std::to_string(compressed.st_size).c_str(), -1);
    mg_response_header_send(conn);
    // A HEAD request gets the same headers, length included, but no body.
    if (!headOnly) mg_send_file_body(conn, copy.c_str());
    return 200;
}

int refuseHiddenCopy(mg_connection *conn, const std::string &path, const StaticFileRule &rule) {
    // The web server looks for the word anywhere in the header, "q=0" or not.
    const char *acceptEncoding = mg_get_header(conn, "Accept-Encoding");
    struct stat compressed {};
    // The header is tested first, so the disk is touched only when the web server could fall back
    // to the copy.
    if (acceptEncoding == nullptr || std::strstr(acceptEncoding, "gzip") == nullptr ||
        ::stat((path + std::string(kSuffix)).c_str(), &compressed) != 0 ||
        !isHiddenFile(compressed, rule)) {
        return 0;
    }
    mg_send_http_error(conn, 404, "%s", "Not found");
    return 404;
}

}  // namespace tolvi
