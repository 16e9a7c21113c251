/*
 * Replaces a file by writing a temporary beside it and renaming that over it, and clears away
 * temporaries that were left behind. Both functions build the name from the same prefix and
 * folder, so a change to the naming must keep them in step.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace tolvi {
namespace {

namespace fs = std::filesystem;

constexpr char kTag[] = ".tmp-";
constexpr size_t kRandomLength = 6;  // mkostemp's XXXXXX

// The temporary has to be in the target's own folder, since rename does not work across file
// systems. A bare file name gives ".".
fs::path folderOf(const fs::path &file) {
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

std::string temporaryPrefix(const fs::path &file) {
    return "." + file.filename().string() + kTag;
}

// write may take only part of the data, so the loop goes on from where it stopped; an interrupted
// call is repeated.
bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int writeFileAtomically(const std::string &path, const void *data, size_t size, mode_t mode) {
    fs::path file(path);
    std::string name = (folderOf(file) / (temporaryPrefix(file) + "XXXXXX")).string();
    std::vector<char> temporary(name.begin(), name.end());
    temporary.push_back('\0');
    int fd = mkostemp(temporary.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) return errno;
    // The data is flushed before the rename, or a power loss could leave the new name on
    // incomplete content.
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, static_cast<const char *>(data), size) &&
              fsync(fd) == 0;
    // Saved before close and unlink can change errno.
    int error = errno;
    if (close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && rename(temporary.data(), path.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
        unlink(temporary.data());
        // A write that takes zero bytes sets no errno, hence EIO.
        return error ? error : EIO;
    }
    // The rename itself survives a power loss only once the folder is flushed.
    int folder = open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 0;
}

void removeStaleTemporaries(const std::string &path) {
    fs::path file(path);
    const std::string prefix = temporaryPrefix(file);
    auto isTemporaryName = [&](const std::string &name) {
        if (name.size() != prefix.size() + kRandomLength || !name.starts_with(prefix)) return false;
        return std::all_of(name.begin() + prefix.size(), name.end(),
                           [](unsigned char c) { return std::isalnum(c); });
    };
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folderOf(file), ec))
        if (isTemporaryName(entry.path().filename().string()) && entry.is_regular_file(ec))
            fs::remove(entry.path(), ec);
}

}  // namespace tolvi
