// Device nodes: opened when a call needs one, with the reason on standard
// error when that fails.
#include "device_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tlx {

uint32_t openNode(const std::string &node, int flags, Fd &out) {
    int fd;
    do {
        fd = open(node.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        warn(node + ": cannot open: " + std::strerror(error));
        return statusOfErrno(error);
    }
    out = Fd(fd);
    return OK;
}

uint32_t transferFailed(const std::string &node, const char *what, int error) {
    // Adapters report a missing acknowledge as one of these.
    if (error == ENXIO || error == EREMOTEIO || error == ENODEV) return NO_DEVICE;
    warn(node + ": " + what + ": " + std::strerror(error));
    return statusOfErrno(error);
}

}  // namespace tlx
