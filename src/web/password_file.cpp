/*
 * Converts the 32-byte digest to and from its 64 hexadecimal digits on disk. Reading gathers that
 * many characters, then gives up on the whole digest at the first bad digit; writing formats the
 * digits in memory and leaves replacing the file to writeFileAtomically.
 */
#include "password_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "atomic_file.h"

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
        // A signal that interrupts the read is no failure: the same position is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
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
        // The high digit comes first: "A3" gives 10 * 16 + 3 = 163.
        int high = hexValue(text[2 * i]);
        int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return digest;
}

bool writePasswordFile(const std::string &path, const PasswordDigest &digest) {
    char text[kDigits + 1];
    // Each snprintf also writes a null, which the next pair overwrites; the last one lands in
    // text[64], the extra byte that is not written to the file.
    for (size_t i = 0; i < digest.size(); ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
    return writeFileAtomically(path, text, kDigits, 0600) == 0;
}

}  // namespace tolvi
