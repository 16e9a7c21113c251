/*
 * Mounts test folders and files over real kernel paths and takes them away again.
 * enterMountNamespace has to succeed first: the mounting methods do not check it, and outside the
 * private namespace they would change the machine's own view. Each successful mount is recorded in
 * order, and the destructor undoes what is left, newest first.
 */
#include "kernel_tree.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tlxtest {
namespace {
bool entered = false;

void check(int result, const std::string &what) {
    if (result != 0) throw std::runtime_error(what + ": " + std::strerror(errno));
}
}  // namespace

bool enterMountNamespace() {
    if (geteuid() != 0) return false;
    if (unshare(CLONE_NEWNS) != 0) return false;
    // Nothing mounted here propagates back to the machine.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Set only after both steps, so inMountNamespace never reports a namespace whose mounts could
    // still propagate.
    entered = true;
    return true;
}

bool inMountNamespace() {
    return entered;
}

KernelTree::~KernelTree() {
    // Later mounts may lie inside earlier ones, hence the reverse order. Failures are ignored, as
    // a destructor should not throw.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
}

void KernelTree::cover(const std::string &folder) {
    check(mount("tolvi-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"),
          "mount tmpfs on " + folder);
    mounts.push_back(folder);
}

void KernelTree::file(const std::string &path, const std::string &content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void KernelTree::files(const std::string &folder,
                       std::initializer_list<std::pair<const char *, const char *>> attributes) {
    for (const auto &[name, value] : attributes) file(folder + name, std::string(value) + "\n");
}

void KernelTree::link(const std::string &target, const std::string &path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::create_directory_symlink(target, path);
}

void KernelTree::bind(const std::string &source, const std::string &path) {
    check(mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), "bind " + path);
    mounts.push_back(path);
}

void KernelTree::readOnly(const std::string &path) {
    // A bind remount changes the flags of a mount, so the path must first become a mount of its
    // own.
    bind(path, path);
    check(mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
          "read-only " + path);
}

void KernelTree::unmount(const std::string &path) {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (*it == path) {
            check(umount2(path.c_str(), MNT_DETACH), "unmount " + path);
            // For a reverse iterator, next(it).base() is the forward iterator to the same element.
            mounts.erase(std::next(it).base());
            return;
        }
}

void KernelTree::remove(const std::string &path) {
    std::filesystem::remove_all(path);
}

}  // namespace tlxtest
