#include "static_files.h"

#include <civetweb.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "compressed_files.h"
#include "directory_listing.h"

namespace tolvi {
namespace {

// The web server's index files, in the order it tries them.
constexpr std::array<std::string_view, 3> kIndexFiles = {"index.html", "index.htm", "index.cgi"};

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

// Whether the file, with every link on its way resolved, still lies in the
// document root: a link that leads out of it is answered as if absent.
bool insideRoot(const std::string &path, const std::string &documentRoot) {
    std::unique_ptr<char, void (*)(void *)> real(::realpath(path.c_str(), nullptr), std::free);
    std::unique_ptr<char, void (*)(void *)> root(::realpath(documentRoot.c_str(), nullptr),
                                                 std::free);
    if (!real || !root) return false;
    const std::string_view file = real.get(), folder = root.get();
    return file == folder ||
           (file.starts_with(folder) && (folder.ends_with('/') || file[folder.size()] == '/'));
}

// A name that is there but leads out of the document root.
bool leadsOutOfRoot(const std::string &path, const std::string &documentRoot) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !insideRoot(path, documentRoot);
}

// The answer for a file that is not there, and for every file that must
// look so.
int sendNotFound(mg_connection *conn) {
    mg_send_http_error(conn, 404, "%s", "Not found");
    return 404;
}

// A folder named without its final "/" is sent to the name with it. The
// location is always a path on this board: the leading slashes (and
// backslashes, which browsers read as slashes) become one "/", so that a
// request for "//host/..." never leads to another host.
int redirectToFolder(mg_connection *conn, std::string_view uri, const char *query) {
    const size_t start = uri.find_first_not_of("/\\");
    std::string location = "/";
    // Escaped as a path: what a URI path may hold stays as it is.
    if (start != std::string_view::npos)
        location += urlEscape(uri.substr(start), "/!$&'()*+,;=:@") + "/";
    if (query) location += "?" + std::string(query);
    mg_send_http_redirect(conn, location.c_str(), 301);
    return 301;
}

// The whole file with status 200, as the web server would send it without the
// conditional headers.
int sendWholeFile(mg_connection *conn, const std::string &path, bool headOnly) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return sendNotFound(conn);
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
    // The web server falls back to the compressed copy "<name>.gz" of a name
    // that is not there: a copy out of the folder is as absent as the name.
    if (::stat(path.c_str(), &info) != 0) {
        if (leadsOutOfRoot(path + ".gz", rule.documentRoot)) return sendNotFound(conn);
        return refuseHiddenCopy(conn, path, rule);
    }
    if (!insideRoot(path, rule.documentRoot)) return sendNotFound(conn);

    if (S_ISDIR(info.st_mode)) {
        // The web server's own WebDAV listing of a folder would name its
        // hidden files.
        if (method == "PROPFIND") {
            if (!holdsHiddenFile(path, rule)) return 0;
            mg_send_http_error(conn, 405, "%s", "Method not allowed");
            return 405;
        }
        if (!uri.ends_with('/')) {
            if (method == "PUT" || method == "DELETE") return 0;
            return redirectToFolder(conn, uri, request->query_string);
        }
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

    if (isHiddenFile(info, rule)) return sendNotFound(conn);

    if (!readOnly || !S_ISREG(info.st_mode)) return 0;
    // The web server's answer to a range miscounts its length, so that the
    // next reply on the connection starts off by a byte or more: a range
    // request gets the whole file instead, as HTTP allows.
    if (mg_get_header(conn, "Range")) return sendWholeFile(conn, path, headOnly);
    if (!leadsOutOfRoot(path + ".gz", rule.documentRoot)) {
        if (const int sent = sendCompressedCopy(conn, path, headOnly, rule)) return sent;
    }
    const bool conditional = mg_get_header(conn, "If-Modified-Since") != nullptr ||
                             mg_get_header(conn, "If-None-Match") != nullptr;
    if (conditional && alwaysSentWhole(path)) return sendWholeFile(conn, path, headOnly);
    return 0;
}

}  // namespace tolvi
