#include "directory_listing.h"

#include <civetweb.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

namespace tolvi {
namespace {

// What a listing shows of a file, and no more: a folder of many thousands of
// files is held as compactly as its names allow.
struct Entry {
    std::string name;
    bool folder;
    off_t size;
    time_t modified;
};

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string sizeText(const Entry &entry) {
    if (entry.folder) return "[DIRECTORY]";
    char text[32];
    const double size = static_cast<double>(entry.size);
    if (entry.size < 1024) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(entry.size));
    } else if (entry.size < 0x100000) {
        std::snprintf(text, sizeof text, "%.1fk", size / 1024.0);
    } else if (entry.size < 0x40000000) {
        std::snprintf(text, sizeof text, "%.1fM", size / 1048576.0);
    } else {
        std::snprintf(text, sizeof text, "%.1fG", size / 1073741824.0);
    }
    return text;
}

std::string modifiedText(const Entry &entry) {
    struct tm parts {};
    char text[64] = "";
    if (localtime_r(&entry.modified, &parts)) {
        std::strftime(text, sizeof text, "%d-%b-%Y %H:%M", &parts);
    }
    return text;
}

// Folders first, then by the column that the query's first letter names; a
// second letter "d" reverses the order.
void sortEntries(std::vector<Entry> &entries, std::string_view order) {
    if (order.empty()) order = "na";
    std::stable_sort(entries.begin(), entries.end(), [order](const Entry &a, const Entry &b) {
        if (a.folder != b.folder) return a.folder;
        int cmp = 0;
        if (order[0] == 's') {
            cmp = (a.size > b.size) - (a.size < b.size);
        } else if (order[0] == 'd') {
            cmp = (a.modified > b.modified) - (a.modified < b.modified);
        } else {
            cmp = a.name.compare(b.name);
        }
        return order.size() > 1 && order[1] == 'd' ? cmp > 0 : cmp < 0;
    });
}

std::string rowOf(const Entry &entry) {
    const char *slash = entry.folder ? "/" : "";
    return "<tr><td><a href=\"" + urlEscape(entry.name) + slash + "\">" + htmlEscape(entry.name) +
           slash + "</a></td><td>&nbsp;" + modifiedText(entry) + "</td><td>&nbsp;&nbsp;" +
           sizeText(entry) + "</td></tr>\n";
}

// Rows are written in pieces of about this size, never the whole page at
// once: the page of a large folder is many times the size of its entries.
constexpr size_t kPieceSize = 16384;

// The most entries a listing holds, so that a folder of any size costs a
// bounded amount of memory per request; the page has tens of files.
constexpr size_t kMaxEntries = 10000;

}  // namespace

std::string urlEscape(std::string_view text, std::string_view alsoKept) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
            alsoKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

void sendDirectoryListing(mg_connection *conn, const std::string &directory, const std::string &uri,
                          const std::function<bool(const struct stat &)> &hidden, bool headOnly) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
    if (!dir) {
        mg_send_http_error(conn, 500, "Error: Cannot open directory\nopendir(%s)", uri.c_str());
        return;
    }
    std::vector<Entry> entries;
    size_t notListed = 0;
    while (const dirent *item = readdir(dir.get())) {
        const std::string_view name = item->d_name;
        // The web server hides its own password files (.htpasswd) as well.
        if (name == "." || name == ".." || name.ends_with(".htpasswd")) continue;
        struct stat info {};
        if (stat((directory + std::string(name)).c_str(), &info) != 0) continue;
        if (hidden(info)) continue;
        if (entries.size() == kMaxEntries) {
            ++notListed;
            continue;
        }
        entries.push_back({std::string(name), S_ISDIR(info.st_mode), info.st_size, info.st_mtime});
    }

    const mg_request_info *request = mg_get_request_info(conn);
    const std::string_view order = request->query_string ? request->query_string : "";
    sortEntries(entries, order);
    const char nextDirection = order.size() > 1 && order[1] == 'a' ? 'd' : 'a';

    const std::string title = htmlEscape(uri);
    std::string page = "<html><head><title>Index of " + title +
                       "</title><style>th {text-align: left;}</style></head><body><h1>Index of " +
                       title + "</h1><pre><table cellpadding=\"0\"><tr><th><a href=\"?n" +
                       nextDirection + "\">Name</a></th><th><a href=\"?d" + nextDirection +
                       "\">Modified</a></th><th><a href=\"?s" + nextDirection +
                       "\">Size</a></th></tr><tr><td colspan=\"3\"><hr></td></tr>";
    if (uri != "/") {
        page +=
            "<tr><td><a href=\"..\">Parent directory</a></td><td>&nbsp;-</td>"
            "<td>&nbsp;&nbsp;-</td></tr>\n";
    }
    std::string end = "</table></pre></body></html>";
    if (notListed > 0)
        end = "<tr><td colspan=\"3\">" + std::to_string(notListed) +
              " more not listed</td></tr>\n" + end;

    // The length first, then the same rows again as they are sent.
    size_t length = page.size() + end.size();
    for (const Entry &entry : entries) length += rowOf(entry).size();
    mg_send_http_ok(conn, "text/html; charset=utf-8", static_cast<long long>(length));
    if (headOnly) return;
    for (const Entry &entry : entries) {
        page += rowOf(entry);
        if (page.size() >= kPieceSize) {
            mg_write(conn, page.data(), page.size());
            page.clear();
        }
    }
    page += end;
    mg_write(conn, page.data(), page.size());
}

}  // namespace tolvi
