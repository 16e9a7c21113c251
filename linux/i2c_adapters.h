// The I2C adapters that i2c-dev shows as /dev/i2c-N, shared by the I2C and
// the SMBus families: every adapter is an I2C bus and an SMBus controller,
// and does what its functionality says.
#pragma once

#include <string>
#include <vector>

#include "linux_lib.h"

namespace tlx::i2c {

// Every /dev/i2c-N in number order: id "i2c-N", name the adapter's own
// ("SMBus I801 adapter at f000", "SMBus stub driver").
std::vector<Discovered> discover();

// An adapter open for transfers, kept until `closeAll`.
struct Adapter {
    std::string node;
    int fd = -1;
    unsigned long functions = 0;  // I2C_FUNC_* bits
};

// The open adapter of a list entry (opened on first use); a status.
uint32_t adapterOf(const std::vector<Discovered> &found, const std::vector<Listed> &list,
                   uint8_t number, Adapter *&adapter);

// Addresses the device at an 8-bit address (the 7-bit address shifted left;
// the read/write bit is ignored) for SMBus transactions. An address that a
// kernel driver has claimed is not taken: KERNEL_ERROR, said on stderr
// unless `quiet` (a probe).
uint32_t select(Adapter &adapter, uint8_t address, bool quiet = false);

// The 7-bit addresses that carry a device rather than a bus function
// (general call, CBUS, high-speed and 10-bit prefixes are left out).
bool isDeviceAddress(uint8_t address);

void closeAll();

}  // namespace tlx::i2c
