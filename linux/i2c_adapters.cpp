// Opening /dev/i2c-N for the I2C and SMBus families.
#include "i2c_adapters.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "device_node.h"

namespace tlx::i2c {
namespace {

// Pairs the adapter handed to callers with the descriptor that owns it: adapter.fd is only a copy
// of the number, and the descriptor closes when the entry leaves the map.
struct Open {
    Adapter adapter;
    Fd fd;
    int selected = -1;  // the 7-bit address I2C_SLAVE last set
};

// A std::map keeps its elements in place, so the Adapter pointers given out by adapterOf stay
// valid while more adapters are opened, until closeAll.
std::map<std::string, Open> &opened() {
    static std::map<std::string, Open> adapters;
    return adapters;
}

}  // namespace

std::vector<Discovered> discover() {
    std::vector<Discovered> found;
    for (const std::string &name : listFolder("/dev", "i2c-")) {
        // Position 4 is the first character after "i2c-": "i2c-10" passes, "i2c-x" is skipped.
        if (name.find_first_not_of("0123456789", 4) != std::string::npos) continue;
        std::string label;
        if (readAttr("/sys/class/i2c-dev/" + name + "/name", label) != OK || label.empty())
            label = name;
        found.push_back({name, label, "/dev/" + name});
    }
    return found;
}

uint32_t adapterOf(const std::vector<Discovered> &found, const std::vector<Listed> &list,
                   uint8_t number, Adapter *&adapter) {
    // Both tests come before found is indexed, since an entry that is not there carries -1.
    if (number >= list.size() || list[number].discovered < 0) return NO_DEVICE;
    const std::string &node = found[list[number].discovered].path;
    auto known = opened().find(node);
    if (known == opened().end()) {
        Open entry;
        if (uint32_t status = openNode(node, O_RDWR, entry.fd)) return status;
        entry.adapter.node = node;
        entry.adapter.fd = entry.fd.fd;
        // The entry is cached only after this succeeds. On failure its Fd closes the node and the
        // next call opens it again.
        if (ioctl(entry.fd.fd, I2C_FUNCS, &entry.adapter.functions) < 0)
            return transferFailed(node, "I2C_FUNCS", errno);
        known = opened().emplace(node, std::move(entry)).first;
    }
    adapter = &known->second.adapter;
    return OK;
}

uint32_t select(Adapter &adapter, uint8_t address, bool quiet) {
    Open &entry = opened().at(adapter.node);
    // 0xA0 and 0xA1 both give 0x50, so the read/write bit never causes a second I2C_SLAVE.
    int target = address >> 1;
    if (entry.selected == target) return OK;
    if (ioctl(adapter.fd, I2C_SLAVE, target) < 0) {
        int error = errno;
        // Forgetting the old address makes the next call issue the ioctl again instead of trusting
        // the cache.
        entry.selected = -1;
        if (error == EBUSY) {
            if (quiet) return KERNEL_ERROR;
            char text[96];
            std::snprintf(text, sizeof text,
                          ": address 0x%02x (7-bit 0x%02x) is in use by a kernel driver; not taken",
                          address & 0xFE, target);
            warn(adapter.node + text);
            return KERNEL_ERROR;
        }
        return transferFailed(adapter.node, "I2C_SLAVE", error);
    }
    entry.selected = target;
    return OK;
}

bool isDeviceAddress(uint8_t address) {
    int target = address >> 1;
    return target >= 0x03 && target <= 0x77;
}

void closeAll() {
    opened().clear();
}

}  // namespace tlx::i2c
