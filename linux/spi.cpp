// SPI buses: the spidev nodes /dev/spidevB.C, bus B and chip select C, one
// full-duplex SPI_IOC_MESSAGE per call: the command's bytes, then the data.
// Mode and clock come from the board description, per bus.
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "device_node.h"
#include "json_ptr.h"

namespace tlx {
namespace {

struct Bus {
    int number = 0;       // B of /dev/spidevB.C
    int64_t mode = -1;    // SPI_MODE_0..3; -1 leaves the device's own
    int64_t speedHz = 0;  // 0 leaves the device's own
};

// init() fills the first three; settings[i] belongs to buses[i], while `found` is reached through
// Listed::discovered. `open` is filled on first use and keyed by node path, so each chip select
// has its own descriptor.
struct SpiState {
    std::vector<Bus> found;  // as discovered, in bus order
    std::vector<Listed> buses;
    std::vector<Bus> settings;  // per listed bus
    std::map<std::string, Fd> open;
} state;

const char *const kMembers[] = {"spiBuses", nullptr};

// Bounds the data bytes of one call; the command's bytes, 4 at most, come on top.
constexpr uint32_t kMaxTransfer = 16 * 1024 * 1024;

void init(json_t *board, BoardErrors &errors) {
    std::vector<Discovered> found;
    for (const std::string &name : listFolder("/dev", "spidev")) {
        int bus, select;
        char end;
        // The extra %c catches trailing text: "spidev0.1" converts two fields and is taken,
        // "spidev0.1x" converts three and "spidev0" only one, so both are skipped.
        if (std::sscanf(name.c_str(), "spidev%d.%d%c", &bus, &select, &end) != 2) continue;
        // One bus appears once per chip select. Only the last bus is compared, so this relies on
        // the nodes of a bus coming one after another.
        if (!state.found.empty() && state.found.back().number == bus) continue;
        state.found.push_back({bus});
        std::string id = "spi" + std::to_string(bus);
        // The path stops at the dot, as the chip select is given with each transfer.
        found.push_back({id, id, "/dev/spidev" + std::to_string(bus) + "."});
    }
    // Entries may carry "mode" and "speedHz" beside "id" and "name".
    tolvi::JsonPtr names(json_object());
    json_t *entries = readArray(board, "spiBuses", "", errors);
    // Without the array `names` stays an empty object, and arrange() sees no "spiBuses" member.
    if (entries) {
        json_t *copy = json_array();
        size_t i;
        json_t *entry;
        json_array_foreach(entries, i, entry) {
            json_t *plain = entry;
            if (json_is_object(entry)) {
                // A copy, because the two members are still read from the board's own entry
                // further down.
                plain = json_deep_copy(entry);
                json_object_del(plain, "mode");
                json_object_del(plain, "speedHz");
            } else {
                // json_array_append_new takes over a reference. The board keeps its own, so this
                // entry needs one more.
                json_incref(plain);
            }
            json_array_append_new(copy, plain);
        }
        json_object_set_new(names.get(), "spiBuses", copy);
    }
    state.buses = arrange(names.get(), "spiBuses", found, errors);
    // Pairs list entry i with board entry i. With `entries` null, json_array_get gives null and
    // the bus keeps its defaults.
    for (size_t i = 0; i < state.buses.size(); i++) {
        // A bus without a discovered counterpart gets a placeholder, so that the indexes still
        // agree; deviceOf refuses such a bus before using it.
        Bus bus = state.buses[i].discovered >= 0 ? state.found[state.buses[i].discovered] : Bus{};
        json_t *entry = json_array_get(entries, i);
        if (json_is_object(entry)) {
            std::string path = indexPath("spiBuses", i);
            readInteger(entry, "mode", bus.mode, 0, 3, path, errors);
            readInteger(entry, "speedHz", bus.speedHz, 1, UINT32_MAX, path, errors);
        }
        state.settings.push_back(bus);
    }
}

void release() {
    // The open descriptors go with the map, so after the next init() the nodes are opened and set
    // up again with the new settings.
    state = {};
}

// Finds or opens the node for a bus and chip select. The descriptor stays owned by state.open, so
// the caller must not close it.
uint32_t deviceOf(uint8_t spiNr, uint16_t deviceId, int &fd, std::string &node) {
    if (spiNr >= state.buses.size() || state.buses[spiNr].discovered < 0) return NO_DEVICE;
    const Bus &bus = state.settings[spiNr];
    node = "/dev/spidev" + std::to_string(bus.number) + "." + std::to_string(deviceId);
    auto known = state.open.find(node);
    // Mode, clock and word size are set only when the node is first opened; later transfers reuse
    // it as it is.
    if (known == state.open.end()) {
        if (!exists(node)) return NO_DEVICE;
        Fd opened;
        if (uint32_t status = openNode(node, O_RDWR, opened)) return status;
        // The node enters the map only after its whole setup has worked. After a failure here the
        // next call starts over instead of using a half-configured device.
        if (bus.mode >= 0) {
            uint8_t mode = static_cast<uint8_t>(bus.mode);
            if (ioctl(opened.fd, SPI_IOC_WR_MODE, &mode) < 0)
                return transferFailed(node, "SPI_IOC_WR_MODE", errno);
        }
        if (bus.speedHz > 0) {
            uint32_t speed = static_cast<uint32_t>(bus.speedHz);
            if (ioctl(opened.fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) < 0)
                return transferFailed(node, "SPI_IOC_WR_MAX_SPEED_HZ", errno);
        }
        uint8_t bits = 8;
        if (ioctl(opened.fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0)
            return transferFailed(node, "SPI_IOC_WR_BITS_PER_WORD", errno);
        known = state.open.emplace(node, std::move(opened)).first;
    }
    fd = known->second.fd;
    return OK;
}

uint32_t xfer(uint8_t spiNr, uint16_t deviceId, uint32_t command, uint8_t commandSize,
              uint32_t numTransfers, const uint8_t *writeData, uint8_t *readData) {
    // As the simulated board: longer transfers are refused, not shifted for minutes.
    if (commandSize > 4 || numTransfers > kMaxTransfer) return BAD_VALUE;
    int fd = -1;
    std::string node;
    if (uint32_t status = deviceOf(spiNr, deviceId, fd, node)) return status;
    // The command's low bytes, most significant first, then the write data
    // (zero bytes without it); what the chip shifts back during the data is read.
    size_t length = size_t{commandSize} + numTransfers;
    std::vector<uint8_t> out(length, 0), in(length, 0);
    // Command 0x123456 with size 3 goes out as 0x12, 0x34, 0x56; command 0x9F with size 2 as 0x00,
    // 0x9F.
    for (int i = 0; i < commandSize; i++)
        out[i] = static_cast<uint8_t>(command >> (8 * (commandSize - 1 - i)));
    if (writeData && numTransfers) std::memcpy(out.data() + commandSize, writeData, numTransfers);
    // An empty transfer succeeds without touching the bus, but only after deviceOf has accepted
    // the bus and device.
    if (length == 0) return OK;
    // The fields left at zero keep the device's defaults, such as the clock set when the node was
    // opened.
    spi_ioc_transfer transfer{};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(out.data());
    transfer.rx_buf = reinterpret_cast<uintptr_t>(in.data());
    transfer.len = static_cast<uint32_t>(length);
    transfer.bits_per_word = 8;
    if (ioctl(fd, SPI_IOC_MESSAGE(1), &transfer) < 0) {
        // Saved at once, since building and writing the warning may change errno.
        int error = errno;
        if (error == EMSGSIZE)
            warn(node + ": " + std::to_string(length) +
                 " bytes are more than spidev takes at once (its module parameter bufsiz)");
        return transferFailed(node, "SPI_IOC_MESSAGE", error);
    }
    // The bus is full duplex, so the first commandSize bytes of `in` came while the command went
    // out and are skipped. Without readData the answer is dropped.
    if (readData && numTransfers) std::memcpy(readData, in.data() + commandSize, numTransfers);
    return OK;
}

}  // namespace

TLX_FAMILY(spi, {"spi", kMembers, init, release});

}  // namespace tlx

using namespace tlx;

extern "C" {

// Capped at 255, the most the byte can hold, instead of wrapping round.
uint32_t TolviGetSpiBusCount(uint32_t, uint8_t *count) {
    return guarded(
        [&] {
            *count = static_cast<uint8_t>(std::min<size_t>(state.buses.size(), 255));
            return OK;
        },
        __func__);
}

// deviceId is the chip select, the C of /dev/spidevB.C, while spiNr counts in the board's list and
// may differ from B.
uint32_t TolviSpiXfer(uint32_t, uint8_t spiNr, uint16_t deviceId, uint32_t command,
                      uint8_t commandSize, uint32_t numTransfers, const uint8_t *writeData,
                      uint8_t *readData) {
    return guarded(
        [&] {
            return xfer(spiNr, deviceId, command, commandSize, numTransfers, writeData, readData);
        },
        __func__);
}

}  // extern "C"
