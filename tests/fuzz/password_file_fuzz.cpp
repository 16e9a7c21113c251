// The password file on any content: it is read exactly when its first 64
// characters are hexadecimal digits, into the digest they spell; a digest
// written back reads back the same, as 64 upper-case digits in a file that
// only its owner can read, with no temporary file left beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "password_file.h"

namespace {

std::string folder;
std::string path;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<tolvi::PasswordDigest> expectedDigest(std::string_view content) {
    if (content.size() < 64) return std::nullopt;
    tolvi::PasswordDigest digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        int high = hexValue(content[2 * i]), low = hexValue(content[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return digest;
}

std::string contentOf(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t entriesInFolder() {
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A folder per process, so that parallel jobs never share a file; in
    // memory where there is a memory file system, since every write syncs.
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : ".";
    folder = base + "/tolvi-password-fuzz-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    path = folder + "/tolvi_psw.hash";
    std::atexit([] { std::filesystem::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view content(reinterpret_cast<const char *>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) std::abort();
    }
    const std::optional<tolvi::PasswordDigest> read = tolvi::readPasswordFile(path);
    if (read != expectedDigest(content)) std::abort();

    // Written back: the digest read, or one made of the content's bytes.
    tolvi::PasswordDigest digest{};
    if (read) {
        digest = *read;
    } else {
        for (size_t i = 0; i < size; ++i) digest[i % digest.size()] ^= data[i];
    }
    if (!tolvi::writePasswordFile(path, digest)) std::abort();
    std::string expected;
    for (uint8_t byte : digest) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        expected += digits;
    }
    if (contentOf(path) != expected) std::abort();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & 0777) != 0600) std::abort();
    if (entriesInFolder() != 1) std::abort();
    if (tolvi::readPasswordFile(path) != digest) std::abort();
    return 0;
}
