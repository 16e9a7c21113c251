// SMBus controllers: every /dev/i2c-N adapter, its transactions through
// libi2c. Blocks hold at most 32 bytes, as the SMBus allows.
// libi2c's header declares C functions without saying so.
extern "C" {
#include <i2c/smbus.h>
}
#include <linux/i2c.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device_node.h"
#include "i2c_adapters.h"

namespace tlx {
namespace {

// `found` holds the adapters as discovered, `controllers` the numbered list the board makes of
// them. The smbusNr of the calls counts in the second, and i2c::adapterOf needs both to get from
// one to the other.
struct SmbusState {
    std::vector<Discovered> found;
    std::vector<Listed> controllers;
} state;

// Discovery comes first, as arrange() matches the board's entries against its result.
void init(json_t *board, BoardErrors &errors) {
    state.found = i2c::discover();
    state.controllers = arrange(board, "smbusControllers", state.found, errors);
}

void release() {
    state = {};
    // The adapters' descriptors are kept by i2c, not in this state, so they are closed separately.
    i2c::closeAll();
}

const char *const kMembers[] = {"smbusControllers", nullptr};

// Runs one transaction with the device at `address` on controller `nr`:
// `run` gets the open descriptor and answers libi2c's result (negative errno).
template <typename Run>
uint32_t transaction(uint8_t nr, uint8_t address, const char *what, Run run) {
    // The steps run from controller to address to transfer, and the first failure ends the call. A
    // wrong controller number is therefore reported before a wrong address.
    i2c::Adapter *adapter;
    if (uint32_t status = i2c::adapterOf(state.found, state.controllers, nr, adapter))
        return status;
    if (!i2c::isDeviceAddress(address)) return NO_DEVICE;
    // The libi2c calls take only a descriptor, so the device has to be selected on it beforehand.
    // Devices on one controller share that descriptor, which is why each transaction selects
    // again.
    if (uint32_t status = i2c::select(*adapter, address)) return status;
    int32_t result = run(adapter->fd);
    // Reads return their data or byte count here, so any result from 0 up is a success and not
    // just 0.
    if (result >= 0) return OK;
    // The adapter lacks this kind of transaction. That is told apart from a failed transfer, as
    // trying again would not help.
    if (-result == EOPNOTSUPP) {
        warn(adapter->node + ": the adapter cannot do " + what);
        return BAD_VALUE;
    }
    // The sign is turned back, since libi2c gives -errno and the helper is passed the positive
    // number.
    return transferFailed(adapter->node, what, -result);
}

}  // namespace

TLX_FAMILY(smbus, {"smbus", kMembers, init, release});

}  // namespace tlx

using namespace tlx;

extern "C" {

// The count is capped to fit its byte: 300 controllers would give 255, where a plain cast would
// give 44.
uint32_t TolviGetSmbusCount(uint32_t, uint8_t *count) {
    return guarded(
        [&] {
            *count = static_cast<uint8_t>(std::min<size_t>(state.controllers.size(), 255));
            return OK;
        },
        __func__);
}

uint32_t TolviSmbusQuickCommand(uint32_t, uint8_t smbusNr, uint8_t smbusAddress,
                                uint8_t operation) {
    return guarded(
        [&] {
            // Checked before the controller is looked up, so a bad operation gives BAD_VALUE
            // whatever the controller number.
            if (operation > 1) return BAD_VALUE;  // the read/write bit
            return transaction(smbusNr, smbusAddress, "Quick Command",
                               [&](int fd) { return i2c_smbus_write_quick(fd, operation); });
        },
        __func__);
}

// Sends the one byte without a command code before it, unlike Write Byte.
uint32_t TolviSmbusSendByte(uint32_t, uint8_t smbusNr, uint8_t smbusAddress, uint8_t byte) {
    return guarded(
        [&] {
            return transaction(smbusNr, smbusAddress, "Send Byte",
                               [&](int fd) { return i2c_smbus_write_byte(fd, byte); });
        },
        __func__);
}

uint32_t TolviSmbusReceiveByte(uint32_t, uint8_t smbusNr, uint8_t smbusAddress, uint8_t *byte) {
    return guarded(
        [&] {
            return transaction(smbusNr, smbusAddress, "Receive Byte", [&](int fd) {
                int32_t value = i2c_smbus_read_byte(fd);
                // A negative value is an error and not data, so the caller's byte stays as it was.
                // The value is returned as well, for transaction() to judge.
                if (value >= 0) *byte = static_cast<uint8_t>(value);
                return value;
            });
        },
        __func__);
}

// The command code goes out first, then the byte; many devices take the code as a register number.
uint32_t TolviSmbusWriteByte(uint32_t, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint8_t byte) {
    return guarded(
        [&] {
            return transaction(smbusNr, smbusAddress, "Write Byte", [&](int fd) {
                return i2c_smbus_write_byte_data(fd, command, byte);
            });
        },
        __func__);
}

uint32_t TolviSmbusReadByte(uint32_t, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                            uint8_t *byte) {
    return guarded(
        [&] {
            return transaction(smbusNr, smbusAddress, "Read Byte", [&](int fd) {
                // Writes the command code and then reads one byte, in a single transaction.
                int32_t value = i2c_smbus_read_byte_data(fd, command);
                if (value >= 0) *byte = static_cast<uint8_t>(value);
                return value;
            });
        },
        __func__);
}

// SMBus sends the low byte first: 0x1234 goes out as 0x34, 0x12. A device that wants the high byte
// first needs its word swapped by the caller.
uint32_t TolviSmbusWriteWord(uint32_t, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint16_t word) {
    return guarded(
        [&] {
            return transaction(smbusNr, smbusAddress, "Write Word", [&](int fd) {
                return i2c_smbus_write_word_data(fd, command, word);
            });
        },
        __func__);
}

uint32_t TolviSmbusReadWord(uint32_t, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                            uint16_t *word) {
    return guarded(
        [&] {
            return transaction(smbusNr, smbusAddress, "Read Word", [&](int fd) {
                int32_t value = i2c_smbus_read_word_data(fd, command);
                // A word is 0 to 0xFFFF, so it cannot be mistaken for a negative error. The first
                // byte received is the low one.
                if (value >= 0) *word = static_cast<uint16_t>(value);
                return value;
            });
        },
        __func__);
}

uint32_t TolviSmbusWriteBlock(uint32_t, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                              const uint8_t *data, uint8_t length) {
    return guarded(
        [&] {
            // A null pointer with length 0 passes here and is refused as BAD_VALUE by the next
            // check.
            if (length && !data) return NO_BUFFER;
            // libi2c would cut a longer block to 32 bytes and send it as if whole.
            if (length == 0 || length > I2C_SMBUS_BLOCK_MAX) return BAD_VALUE;
            return transaction(smbusNr, smbusAddress, "Block Write", [&](int fd) {
                return i2c_smbus_write_block_data(fd, command, length, data);
            });
        },
        __func__);
}

// `length` works both ways: on entry the room in `data`, on success the number of bytes stored
// there. After a failed transaction it is unchanged.
uint32_t TolviSmbusReadBlock(uint32_t, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint8_t *data, uint8_t *length) {
    return guarded(
        [&] {
            // Kept apart because *length is overwritten with the result.
            uint8_t requested = *length;
            if (requested && !data) return NO_BUFFER;
            return transaction(smbusNr, smbusAddress, "Block Read", [&](int fd) {
                // The device says how many bytes it sends, 32 at most.
                uint8_t block[I2C_SMBUS_BLOCK_MAX];
                // Read into a full-size block first, as libi2c stores as many bytes as the device
                // sends, which may be more than the caller has room for.
                int32_t n = i2c_smbus_read_block_data(fd, command, block);
                // If the device sends 20 bytes and there is room for 8, then 8 are copied, the
                // rest is dropped and the call still succeeds. With 4 sent and room for 32,
                // *length becomes 4.
                if (n >= 0) {
                    *length = static_cast<uint8_t>(std::min<int32_t>(n, requested));
                    // With no bytes to copy `data` may be null, which memcpy does not allow even
                    // for length 0.
                    if (*length) std::memcpy(data, block, *length);
                }
                return n;
            });
        },
        __func__);
}

}  // extern "C"
