#include "password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace tolvi {
namespace {

constexpr size_t kDigits = 2 * sizeof(PasswordDigest);

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads until `size` bytes or the end of the file; the count read, or -1.
ssize_t readFully(int fd, char *buffer, size_t size) {
    size_t total = 0;
    while (total < size) {
        ssize_t n = read(fd, buffer + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

bool writeFully(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::optional<PasswordDigest> readPasswordFile(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[kDigits];
    ssize_t n = readFully(fd, text, sizeof text);
    close(fd);
    if (n != static_cast<ssize_t>(kDigits)) return std::nullopt;
    PasswordDigest digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        int high = hexValue(text[2 * i]);
        int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return digest;
}

bool writePasswordFile(const std::string &path, const PasswordDigest &digest) {
    char text[kDigits + 1];
    for (size_t i = 0; i < digest.size(); ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);

    std::vector<char> temporary(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    temporary.insert(temporary.end(), suffix, suffix + sizeof suffix);  // with its zero byte
    int fd = mkostemp(temporary.data(), O_CLOEXEC);                     // created with mode 0600
    if (fd < 0) return false;
    bool written = writeFully(fd, text, kDigits) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.data(), path.c_str()) != 0) {
        unlink(temporary.data());
        return false;
    }
    // The rename itself survives a power loss only once the folder is flushed.
    int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void removeStaleTemporaries(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file(path);
    const std::string prefix = file.filename().string() + ".";
    auto isTemporaryName = [&](const std::string &name) {
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
        return std::all_of(name.begin() + prefix.size(), name.end(),
                           [](unsigned char c) { return std::isalnum(c); });
    };
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec))
        if (isTemporaryName(entry.path().filename().string()) && entry.is_regular_file(ec))
            fs::remove(entry.path(), ec);
}

}  // namespace tolvi
