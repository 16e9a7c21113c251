// Kernel trees for tests: a private mount namespace in which a test mounts a
// fresh tmpfs over a real kernel folder (/sys/class, /sys/firmware, ...) and
// lays files out in it as the kernel does, so the library reads them at their
// real paths. Nothing a test writes reaches the machine's own kernel files.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tlxtest {

// Enters a private mount namespace; false (tests that need it skip) when the
// process is not root or the kernel refuses.
bool enterMountNamespace();
bool inMountNamespace();

// Tmpfs mounts over real folders, removed (lazily unmounted) when it goes.
struct KernelTree {
    std::vector<std::string> mounts;
    ~KernelTree();
    // Hides `folder` behind an empty tmpfs.
    void cover(const std::string &folder);
    // Writes `content` to `path` (making the folders it needs).
    void file(const std::string &path, const std::string &content);
    // Attribute files of one folder, each holding its value and a line end.
    void files(const std::string &folder,
               std::initializer_list<std::pair<const char *, const char *>> attributes);
    void link(const std::string &target, const std::string &path);
    // Binds `source` (a file) over `path`: a kernel file that refuses values.
    void bind(const std::string &source, const std::string &path);
    // Makes `path` read-only, as a file the kernel will not let be written.
    void readOnly(const std::string &path);
    // Takes back a bind or read-only mount of `path`.
    void unmount(const std::string &path);
    void remove(const std::string &path);
};

}  // namespace tlxtest
