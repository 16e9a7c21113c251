// What the device-node families share: an owned file descriptor, opening a
// node with a line on standard error when it cannot be opened, and the status
// of a failed transfer.
#pragma once

#include <string>

#include "linux_lib.h"

namespace tlx {

// An open device node, closed when it goes.
struct NodeFd {
    int fd = -1;
    NodeFd() = default;
    explicit NodeFd(int descriptor) : fd(descriptor) {}
    NodeFd(NodeFd &&other) noexcept : fd(other.fd) { other.fd = -1; }
    NodeFd &operator=(NodeFd &&other) noexcept;
    NodeFd(const NodeFd &) = delete;
    NodeFd &operator=(const NodeFd &) = delete;
    ~NodeFd() { reset(); }
    void reset();
    explicit operator bool() const { return fd >= 0; }
};

// Opens `node`; on failure says on standard error which node could not be
// opened and why (a user outside the group that owns it, for instance) and
// gives the status of the errno.
uint32_t openNode(const std::string &node, int flags, NodeFd &out);

// The status of a transfer that failed with `error`: a device that did not
// answer (no acknowledge) is no device there. Errors other than that say on
// standard error what failed on which node.
uint32_t transferFailed(const std::string &node, const char *what, int error);

}  // namespace tlx
