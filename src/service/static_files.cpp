#include "static_files.h"

#include <civetweb.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "compressed_files.h"
#include "directory_listing.h"

namespace tolvi {
namespace {

// The web server's index files, in the order it tries them.
constexpr std::array<std::string_view, 3> kIndexFiles = {"index.html", "index.htm", "index.cgi"};

// Files that the web server runs (its default CGI and SSI patterns) instead of
// sending them.
constexpr std::array<std::string_view, 5> kScriptEndings = {".cgi", ".pl", ".php", ".shtml",
                                                            ".shtm"};

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
};

bool holdsHiddenFile(const std::string &directory, const StaticFileRule &rule) {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent *item = ::readdir(dir.get())) {
        struct stat info {};
        if (::stat((directory + "/" + item->d_name).c_str(), &info) == 0 &&
            isHiddenFile(info, rule)) {
            return true;
        }
    }
    return false;
}

bool isScript(std::string_view path) {
    for (std::string_view ending : kScriptEndings) {
        if (path.ends_with(ending)) return true;
    }
    return false;
}

// The whole file with status 200, as the web server would send it without the
// conditional headers.
int sendWholeFile(mg_connection *conn, const std::string &path, bool headOnly) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        mg_send_http_error(conn, 404, "%s", "Not found");
        return 404;
    }
    mg_send_http_ok(conn, mg_get_builtin_mime_type(path.c_str()),
                    static_cast<long long>(info.st_size));
    if (headOnly) return 200;
    std::array<char, 16384> chunk;
    for (long long left = info.st_size; left > 0;) {
        const ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank while it was sent, as it can for the web server too
        const auto count = static_cast<std::size_t>(std::min<long long>(n, left));
        if (mg_write(conn, chunk.data(), count) <= 0) break;
        left -= static_cast<long long>(count);
    }
    return 200;
}

}  // namespace

// The same file, by device and inode: every name and link of it.
bool isHiddenFile(const struct stat &info, const StaticFileRule &rule) {
    for (const std::string &path : rule.hiddenFiles) {
        struct stat hidden {};
        if (::stat(path.c_str(), &hidden) == 0 && hidden.st_dev == info.st_dev &&
            hidden.st_ino == info.st_ino) {
            return true;
        }
    }
    return false;
}

bool alwaysSentWhole(const std::string &path) {
    return path.find(".nocache.") != std::string::npos ||
           path.find("index.html") != std::string::npos;
}

int applyStaticFileRule(mg_connection *conn, const StaticFileRule &rule) {
    const mg_request_info *request = mg_get_request_info(conn);
    if (request->local_uri == nullptr) return 0;
    const std::string_view method = request->request_method;
    const bool headOnly = method == "HEAD";
    const bool readOnly = method == "GET" || headOnly;

    // The file the web server resolves: its document root followed by the
    // decoded URI, which it has already cleaned of dot segments.
    const std::string uri = request->local_uri;
    std::string path = rule.documentRoot + uri;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return refuseHiddenCopy(conn, path, rule);

    if (S_ISDIR(info.st_mode)) {
        // The web server's own WebDAV listing of a folder would name its
        // hidden files.
        if (method == "PROPFIND") {
            if (!holdsHiddenFile(path, rule)) return 0;
            mg_send_http_error(conn, 405, "%s", "Method not allowed");
            return 405;
        }
        if (!uri.ends_with('/')) return 0;  // the web server redirects to the name with "/"
        bool indexFound = false;
        for (std::string_view index : kIndexFiles) {
            const std::string candidate = path + std::string(index);
            struct stat indexInfo {};
            if (::stat(candidate.c_str(), &indexInfo) == 0 && S_ISREG(indexInfo.st_mode)) {
                path = candidate;
                info = indexInfo;
                indexFound = true;
                break;
            }
        }
        if (!indexFound) {
            if (!readOnly) return 0;
            sendDirectoryListing(
                conn, path, uri,
                [&rule](const struct stat &entry) { return isHiddenFile(entry, rule); }, headOnly);
            return 200;
        }
    }

    if (isHiddenFile(info, rule)) {
        mg_send_http_error(conn, 404, "%s", "Not found");  // as for a file that is not there
        return 404;
    }

    if (readOnly && S_ISREG(info.st_mode) && !isScript(path)) {
        if (const int sent = sendCompressedCopy(conn, path, headOnly, rule)) return sent;
    }
    const bool conditional = mg_get_header(conn, "If-Modified-Since") != nullptr ||
                             mg_get_header(conn, "If-None-Match") != nullptr;
    if (readOnly && conditional && S_ISREG(info.st_mode) && alwaysSentWhole(path) &&
        !isScript(path)) {
        return sendWholeFile(conn, path, headOnly);
    }
    return 0;
}

}  // namespace tolvi
