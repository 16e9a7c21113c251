// I2C buses: transfers as I2C_RDWR messages on /dev/i2c-N, a memory address
// byte sent ahead of the data where the call has one, and probing by the
// kernel's own rule (as i2cdetect does).
// libi2c's header declares C functions without saying so.
extern "C" {
#include <i2c/smbus.h>
}
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "device_node.h"
#include "i2c_adapters.h"

namespace tlx {
namespace {

struct I2cState {
    std::vector<Discovered> found;
    std::vector<Listed> buses;
} state;

void init(json_t *board, BoardErrors &errors) {
    state.found = i2c::discover();
    state.buses = arrange(board, "i2cBuses", state.found, errors);
}

void release() {
    state = {};
    i2c::closeAll();
}

const char *const kMembers[] = {"i2cBuses", nullptr};

// i2c-dev's limit for one message of I2C_RDWR.
constexpr size_t kMaxMessage = 8192;

// One message of a transfer; its length is checked before it is narrowed
// to the kernel's 16 bits.
struct Message {
    uint16_t flags;
    uint8_t *bytes;
    size_t length;
};

Message writeMessage(const uint8_t *bytes, size_t length) {
    return {0, const_cast<uint8_t *>(bytes), length};
}

Message readMessage(uint8_t *bytes, size_t length) {
    return {I2C_M_RD, bytes, length};
}

// One combined transfer (repeated start between the messages).
uint32_t transfer(uint8_t bus, uint8_t address, const std::vector<Message> &messages) {
    i2c::Adapter *adapter;
    if (uint32_t status = i2c::adapterOf(state.found, state.buses, bus, adapter)) return status;
    if (!(adapter->functions & I2C_FUNC_I2C)) {
        warn(adapter->node + ": the adapter does SMBus transactions only, not I2C transfers");
        return BAD_VALUE;
    }
    std::vector<i2c_msg> kernel;
    for (const Message &message : messages) {
        if (message.length > kMaxMessage) {
            warn(adapter->node + ": " + std::to_string(message.length) +
                 " bytes are more than i2c-dev takes in one message (8192)");
            return BAD_VALUE;
        }
        kernel.push_back({static_cast<__u16>(address >> 1), message.flags,
                          static_cast<__u16>(message.length), message.bytes});
    }
    i2c_rdwr_ioctl_data data{kernel.data(), static_cast<__u32>(kernel.size())};
    if (ioctl(adapter->fd, I2C_RDWR, &data) < 0)
        return transferFailed(adapter->node, "I2C_RDWR", errno);
    return OK;
}

uint32_t probe(uint8_t bus, uint8_t address, uint8_t memoryAddress, uint8_t memoryAddressUsed) {
    i2c::Adapter *adapter;
    if (uint32_t status = i2c::adapterOf(state.found, state.buses, bus, adapter)) return status;
    if (!i2c::isDeviceAddress(address)) return NO_DEVICE;
    uint32_t status = i2c::select(*adapter, address, true);
    // A kernel driver holds the address: there is a device (i2cdetect's "UU").
    if (status == KERNEL_ERROR) return OK;
    if (status) return status;
    int target = address >> 1;
    unsigned long f = adapter->functions;
    int result;
    if (memoryAddressUsed) {
        result = i2c_smbus_write_byte(adapter->fd, memoryAddress);
    } else {
        // A quick write can lock EEPROMs (0x50-0x5f) and some sensors
        // (0x30-0x37) in write-protected state: those are read instead.
        bool readFirst = (target >= 0x30 && target <= 0x37) || (target >= 0x50 && target <= 0x5F);
        bool read = (readFirst && (f & I2C_FUNC_SMBUS_READ_BYTE)) || !(f & I2C_FUNC_SMBUS_QUICK);
        result = read ? i2c_smbus_read_byte(adapter->fd)
                      : i2c_smbus_write_quick(adapter->fd, I2C_SMBUS_WRITE);
    }
    if (result >= 0) return OK;
    return transferFailed(adapter->node, "probe", -result);
}

}  // namespace

TLX_FAMILY(i2c, {"i2c", kMembers, init, release});

}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetI2cBusCount(uint32_t, uint8_t *count) {
    return guarded(
        [&] {
            *count = static_cast<uint8_t>(std::min<size_t>(state.buses.size(), 255));
            return OK;
        },
        __func__);
}

uint32_t TolviI2cWrite(uint32_t, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                       const uint8_t *data, uint32_t length) {
    return guarded(
        [&] {
            if (length && !data) return NO_BUFFER;
            std::vector<uint8_t> bytes{memoryAddress};
            if (length) bytes.insert(bytes.end(), data, data + length);
            return transfer(i2cNr, i2cAddress, {writeMessage(bytes.data(), bytes.size())});
        },
        __func__);
}

uint32_t TolviI2cRead(uint32_t, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                      uint8_t memoryAddressUsed, uint8_t *data, uint32_t *length) {
    return guarded(
        [&] {
            if (*length && !data) return NO_BUFFER;
            std::vector<Message> messages;
            if (memoryAddressUsed) messages.push_back(writeMessage(&memoryAddress, 1));
            if (*length) messages.push_back(readMessage(data, *length));
            // Nothing to move: an empty write still asks the device to answer.
            if (messages.empty()) messages.push_back(writeMessage(nullptr, 0));
            return transfer(i2cNr, i2cAddress, messages);
        },
        __func__);
}

uint32_t TolviI2cXfer(uint32_t, uint8_t i2cNr, uint8_t i2cAddress, const uint8_t *writeData,
                      uint32_t writeLength, uint8_t *readData, uint32_t *readLength) {
    return guarded(
        [&] {
            if ((writeLength && !writeData) || (*readLength && !readData)) return NO_BUFFER;
            std::vector<Message> messages;
            if (writeLength || !*readLength)
                messages.push_back(writeMessage(writeData, writeLength));
            if (*readLength) messages.push_back(readMessage(readData, *readLength));
            return transfer(i2cNr, i2cAddress, messages);
        },
        __func__);
}

uint32_t TolviI2cProbe(uint32_t, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                       uint8_t memoryAddressUsed) {
    return guarded([&] { return probe(i2cNr, i2cAddress, memoryAddress, memoryAddressUsed); },
                   __func__);
}

}  // extern "C"
