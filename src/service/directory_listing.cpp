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

struct Entry {
    std::string name;
    struct stat info;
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

std::string urlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

std::string sizeText(const struct stat &info) {
    if (S_ISDIR(info.st_mode)) return "[DIRECTORY]";
    char text[32];
    const double size = static_cast<double>(info.st_size);
    if (info.st_size < 1024) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(info.st_size));
    } else if (info.st_size < 0x100000) {
        std::snprintf(text, sizeof text, "%.1fk", size / 1024.0);
    } else if (info.st_size < 0x40000000) {
        std::snprintf(text, sizeof text, "%.1fM", size / 1048576.0);
    } else {
        std::snprintf(text, sizeof text, "%.1fG", size / 1073741824.0);
    }
    return text;
}

std::string modifiedText(const struct stat &info) {
    struct tm parts {};
    char text[64] = "";
    if (localtime_r(&info.st_mtime, &parts)) {
        std::strftime(text, sizeof text, "%d-%b-%Y %H:%M", &parts);
    }
    return text;
}

// Folders first, then by the column that the query's first letter names; a
// second letter "d" reverses the order.
void sortEntries(std::vector<Entry> &entries, std::string_view order) {
    if (order.empty()) order = "na";
    std::stable_sort(entries.begin(), entries.end(), [order](const Entry &a, const Entry &b) {
        const bool aDir = S_ISDIR(a.info.st_mode), bDir = S_ISDIR(b.info.st_mode);
        if (aDir != bDir) return aDir;
        int cmp = 0;
        if (order[0] == 's') {
            cmp = (a.info.st_size > b.info.st_size) - (a.info.st_size < b.info.st_size);
        } else if (order[0] == 'd') {
            cmp = (a.info.st_mtime > b.info.st_mtime) - (a.info.st_mtime < b.info.st_mtime);
        } else {
            cmp = a.name.compare(b.name);
        }
        return order.size() > 1 && order[1] == 'd' ? cmp > 0 : cmp < 0;
    });
}

}  // namespace

void sendDirectoryListing(mg_connection *conn, const std::string &directory, const std::string &uri,
                          const std::function<bool(const struct stat &)> &hidden, bool headOnly) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
    if (!dir) {
        mg_send_http_error(conn, 500, "Error: Cannot open directory\nopendir(%s)", uri.c_str());
        return;
    }
    std::vector<Entry> entries;
    while (const dirent *item = readdir(dir.get())) {
        const std::string_view name = item->d_name;
        // The web server hides its own password files (.htpasswd) as well.
        if (name == "." || name == ".." || name.ends_with(".htpasswd")) continue;
        Entry entry{std::string(name), {}};
        if (stat((directory + entry.name).c_str(), &entry.info) != 0) continue;
        if (hidden(entry.info)) continue;
        entries.push_back(std::move(entry));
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
    for (const Entry &entry : entries) {
        const char *slash = S_ISDIR(entry.info.st_mode) ? "/" : "";
        page += "<tr><td><a href=\"" + urlEscape(entry.name) + slash + "\">" +
                htmlEscape(entry.name) + slash + "</a></td><td>&nbsp;" + modifiedText(entry.info) +
                "</td><td>&nbsp;&nbsp;" + sizeText(entry.info) + "</td></tr>\n";
    }
    page += "</table></pre></body></html>";

    mg_send_http_ok(conn, "text/html; charset=utf-8", static_cast<long long>(page.size()));
    if (!headOnly) mg_write(conn, page.data(), page.size());
}

}  // namespace tolvi
