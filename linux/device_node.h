// What the device-node families share: opening a node with a line on
// standard error when it cannot be opened, and the status of a failed transfer.
#pragma once

#include <string>

#include "linux_lib.h"

namespace tlx {

// Opens `node`; on failure says on standard error which node could not be
// opened and why (a user outside the group that owns it, for instance) and
// gives the status of the errno.
uint32_t openNode(const std::string &node, int flags, Fd &out);

// The status of a transfer that failed with `error`: a device that did not
// answer (no acknowledge) is no device there. Errors other than that say on
// standard error what failed on which node.
uint32_t transferFailed(const std::string &node, const char *what, int error);

}  // namespace tlx
