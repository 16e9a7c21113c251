// Reading and writing the kernel's attribute files under /sys and /proc.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "linux_lib.h"

namespace tlx {
namespace {

// hwmon2 before hwmon10: digit runs compare as numbers.
bool naturalLess(const std::string &a, const std::string &b) {
    // Both names are walked in step. For "i2c-2" and "i2c-10" the text is equal up to the digits,
    // then the runs "2" and "10" are compared: one digit against two, so "i2c-2" comes first.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ei++;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ej++;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Leading zeros go, so that the length of a run tells its size. A run of zeros alone
            // gives npos, which min turns into the full length, leaving an empty run that sorts
            // below every other number.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // Comparing length first and text second orders numbers of any length without
            // converting them, so nothing can overflow.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei, j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            i++, j++;
        }
    }
    // One name is used up here; the one with less left sorts first. "hwmon1" and "hwmon01" count
    // as equal.
    return a.size() - i < b.size() - j;
}

}  // namespace

Fd &Fd::operator=(Fd &&other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        reset();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

void Fd::reset() {
    if (fd >= 0) close(fd);
    fd = -1;
}

int readFile(const std::string &path, std::string &content, size_t limit) {
    content.clear();
    Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return errno;
    char buffer[4096];
    while (content.size() < limit) {
        // A file longer than the limit is cut there and still counts as success.
        ssize_t n = read(file.fd, buffer, std::min(sizeof buffer, limit - content.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return 0;
}

uint32_t readAttr(const std::string &path, std::string &text) {
    if (int error = readFile(path, text, 65536)) return statusOfErrno(error);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return OK;
}

uint32_t readInt(const std::string &path, int64_t &value) {
    std::string text;
    if (uint32_t status = readAttr(path, text)) return status;
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return KERNEL_ERROR;
    const char *begin = text.c_str() + start;
    char *end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so an old ERANGE would
    // otherwise reject a good value.
    errno = 0;
    long long parsed = std::strtoll(begin, &end, 10);
    // Text such as "12 MB" stops the parse at the space and is refused, as is a number outside the
    // range of long long.
    if (end == begin || *end != '\0' || errno == ERANGE) return KERNEL_ERROR;
    value = parsed;
    return OK;
}

uint32_t writeAttr(const std::string &path, const std::string &text) {
    // O_TRUNC as a shell's redirection does: attribute files ignore it.
    Fd file{open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
    if (file.fd < 0) return statusOfErrno(errno);
    ssize_t n;
    do {
        n = write(file.fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return statusOfErrno(errno);
    // A short write is reported and not continued, because the rest would reach the attribute as a
    // separate write.
    if (static_cast<size_t>(n) != text.size()) return KERNEL_ERROR;
    return OK;
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> listFolder(const std::string &folder, const std::string &prefix) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    closedir(dir);
    // readdir gives no particular order; callers build their device lists from this one.
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

std::string linkName(const std::string &path) {
    char target[PATH_MAX];
    // readlink does not end its result with a zero, so the string is built from the returned
    // length.
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    std::string text(target, static_cast<size_t>(n));
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

void copyText(TolviText &field, std::string_view text) {
    // At least one byte is left for the closing zero. The parameter is a reference to the array,
    // so sizeof gives the whole field and not a pointer's size.
    size_t n = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, sizeof field - n);
}

}  // namespace tlx
