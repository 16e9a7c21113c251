// The simulated I2C and SPI buses: EEPROMs and temperature sensors on I2C,
// serial flash chips on SPI.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

// Answers bus calls from devices held in memory. load rebuilds the shared state from the board
// description, and until then there are no buses, so lookups end in SIM_NO_DEVICE. An I2C call
// finds its device, passes the bytes written to receive and fills the caller's buffer through
// transmit; an SPI call packs command and data into one transfer for exchange. Memory contents,
// the I2C pointer and the flash's write enable last from one call to the next, so the order of
// calls matters.
enum class I2cType : uint8_t {
    Eeprom,       // memory addressed by one byte, read and written in sequence
    Temperature,  // an LM75-style sensor: a register pointer and four registers
};

struct I2cDevice {
    uint8_t address = 0;  // 8-bit form, the read/write bit clear
    I2cType type = I2cType::Eeprom;
    std::vector<uint8_t> memory;  // an EEPROM's bytes
    // transmit indexes with this unchecked, so it must stay below memory.size() for an EEPROM and
    // within 0 to 3 for a sensor; receive keeps both rules.
    size_t pointer = 0;           // the next memory address, or the register
    double temperature = 0;       // a sensor's reading drifts around it, in °C
    uint8_t config = 0;
    // Indexed by register number minus 2, and kept in the format of toRegister.
    std::array<uint16_t, 2> limits{};  // hysteresis and overtemperature registers
};

struct SpiFlash {
    uint16_t deviceId = 0;         // the chip select on its bus
    std::vector<uint8_t> jedecId;  // what the identification command answers
    std::vector<uint8_t> memory;
    // Needed by program and erase, each of which clears it again when carried out.
    bool writeEnabled = false;
};

// load replaces the whole state, so pointers from findI2c and findSpi must not be kept across it.
struct I2cSpiState {
    std::vector<std::vector<I2cDevice>> i2cBuses;
    std::vector<std::vector<SpiFlash>> spiBuses;
} state;

const char *const kDemo = R"({
  "i2c": {"buses": [
    {"devices": [
      {"address": 160, "type": "eeprom", "size": 256, "content": "VE9MVkkgZGVtbyBFRVBST00="},
      {"address": 144, "type": "temperature", "temperature": 36.5}
    ]},
    {"devices": [
      {"address": 174, "type": "eeprom", "size": 128}
    ]}
  ]},
  "spi": {"buses": [
    {"devices": [
      {"deviceId": 0, "type": "flash", "jedecId": "EF4014", "size": 1048576}
    ]}
  ]}
})";

// The first byte of a transfer, on which exchange switches.
constexpr uint8_t kFlashReadId = 0x9F, kFlashRead = 0x03, kFlashReadStatus = 0x05,
                  kFlashWriteEnable = 0x06, kFlashWriteDisable = 0x04, kFlashProgram = 0x02,
                  kFlashSectorErase = 0x20;
// Both must be powers of two, because exchange finds the start of a page or sector by masking
// address bits.
constexpr size_t kFlashPage = 256, kFlashSector = 4096;
// Longer transfers are refused rather than shifted for minutes.
constexpr uint32_t kMaxSpiTransfer = 16 * 1024 * 1024;

// LM75 temperature registers: two's complement in half degrees, left aligned.
uint16_t toRegister(double celsius) {
    // 36.5 °C gives 73 half degrees, times 128 is 0x2480: whole degrees in the high byte, the half
    // in the top bit of the low byte. -0.5 °C gives -128, stored as 0xFF80.
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(celsius * 2)) * 128);
}

// Computed from the clock on demand, never stored; one full swing of 1.5 °C either side takes 2π ×
// 60, about 377 seconds.
double sensorReading(const I2cDevice &device) {
    return device.temperature + 1.5 * std::sin(secondsSinceInit() / 60.0);
}

// ---- the board description ------------------------------------------------

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // No digit has a negative value, so readHex can tell this from a valid 0.
    return -1;
}

// 1 to 8 bytes written as pairs of hexadecimal digits: "EF4014".
bool readHex(const std::string &text, std::vector<uint8_t> &bytes) {
    // Checked first, so that the loop can take text[i + 1] without a bounds test.
    if (text.empty() || text.size() % 2 || text.size() > 16) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
        // The pairs before the bad one stay in `bytes`; the caller has to go by the result.
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// A memory of `size` bytes of `fill`, with the member "content" at its start.
std::vector<uint8_t> readMemory(json_t *member, int64_t size, uint8_t fill, const std::string &path,
                                BoardErrors &errors) {
    // `size` must not be negative, as the cast would make it huge; the callers ask readInteger for
    // at least 1.
    std::vector<uint8_t> memory(static_cast<size_t>(size), fill), content;
    if (readBytes(member, "content", content, path, errors)) {
        // Content that is too long is reported and not copied at all, since copying would run past
        // the end of the memory.
        if (content.size() > memory.size())
            errors.add(path + ".content", "longer than the memory");
        else
            std::copy(content.begin(), content.end(), memory.begin());
    }
    return memory;
}

// Problems are added to `errors` and reading goes on, so one initialisation reports as many of
// them as it can.
I2cDevice readI2cDevice(json_t *member, const std::string &path, BoardErrors &errors) {
    I2cDevice device;
    int64_t address = readInteger(member, "address", 0, 0, 254, path, errors);
    // The lowest bit is the read/write bit, which findI2c masks off before it compares: 160 (0xA0)
    // answers to 0xA0 and 0xA1.
    if (address % 2) errors.add(path + ".address", "expected an even 8-bit address");
    device.address = static_cast<uint8_t>(address);
    std::string type = readText(member, "type", "eeprom", path, errors);
    if (type == "eeprom") {
        // One address byte reaches at most 256 cells, and the modulo in receive and transmit needs
        // a size above zero.
        device.memory = readMemory(member, readInteger(member, "size", 256, 1, 256, path, errors),
                                   0xFF, path, errors);
    } else if (type == "temperature") {
        device.type = I2cType::Temperature;
        json_t *temperature = json_object_get(member, "temperature");
        if (temperature && !json_is_number(temperature))
            errors.add(path + ".temperature", "expected a number");
        device.temperature = temperature ? json_number_value(temperature) : 40.0;
        // The limits at start are 0x4B00 for 75 °C and 0x5000 for 80 °C.
        device.limits = {toRegister(75), toRegister(80)};
    } else {
        // The type is still Eeprom here, so receive and transmit will take addresses modulo the
        // memory size, which must not be zero even though the board is refused.
        errors.add(path + ".type", "expected \"eeprom\" or \"temperature\"");
        device.memory.assign(256, 0xFF);  // still safe to call after the failed initialisation
    }
    return device;
}

SpiFlash readSpiDevice(json_t *member, const std::string &path, BoardErrors &errors) {
    SpiFlash flash;
    flash.deviceId =
        static_cast<uint16_t>(readInteger(member, "deviceId", 0, 0, 65535, path, errors));
    if (readText(member, "type", "flash", path, errors) != "flash")
        errors.add(path + ".type", "expected \"flash\"");
    std::string id = readText(member, "jedecId", "EF4014", path, errors);
    if (!readHex(id, flash.jedecId))
        errors.add(path + ".jedecId", "expected 1 to 8 bytes as hexadecimal digits");
    // The upper bound, 16 MiB, is what a three-byte address can reach. The size need not be a
    // multiple of a page or sector, hence the end checks in exchange.
    flash.memory =
        readMemory(member, readInteger(member, "size", 1048576, 4096, 16777216, path, errors), 0xFF,
                   path, errors);
    return flash;
}

// Each device on a bus of its own, at an address of its own.
template <typename Device, typename Key>
void addDevice(std::vector<std::vector<Device>> &buses, size_t bus, Device device, Key key,
               const std::string &path, BoardErrors &errors) {
    // Only ever grows the list: a plain resize to bus + 1 could drop buses already filled.
    buses.resize(std::max(buses.size(), bus + 1));
    for (const Device &other : buses[bus])
        if (key(other) == key(device)) errors.add(path, "a second device at the same address");
    // A duplicate is stored as well, but the lookups return the first match; the reported error
    // makes the initialisation fail anyway.
    buses[bus].push_back(std::move(device));
}

void load(json_t *board, BoardErrors &errors) {
    // Without this, a second initialisation would add its devices to those of the first and report
    // them as duplicates.
    state = {};
    auto i2cAddress = [](const I2cDevice &d) { return d.address; };
    auto spiDeviceId = [](const SpiFlash &d) { return d.deviceId; };
    // The callback adds the devices while the argument is evaluated; the resize then sets the
    // final number of buses. addDevice alone would leave out trailing buses that have no devices.
    state.i2cBuses.resize(readBuses(
        board, "i2c", "buses",
        [&](size_t bus, json_t *member, const std::string &path) {
            addDevice(state.i2cBuses, bus, readI2cDevice(member, path, errors), i2cAddress, path,
                      errors);
        },
        errors));
    state.spiBuses.resize(readBuses(
        board, "spi", "buses",
        [&](size_t bus, json_t *member, const std::string &path) {
            addDevice(state.spiBuses, bus, readSpiDevice(member, path, errors), spiDeviceId, path,
                      errors);
        },
        errors));
}

// ---- I2C ---------------------------------------------------------------

// The device at an 8-bit address, whichever form of the read/write bit.
I2cDevice *findI2c(uint8_t bus, uint8_t address) {
    if (bus >= state.i2cBuses.size()) return nullptr;
    for (I2cDevice &device : state.i2cBuses[bus])
        if (device.address == (address & 0xFE)) return &device;
    return nullptr;
}

// The bytes that the controller sends after the device's address: the first
// one selects a memory address or register, the rest are written there.
uint32_t receive(I2cDevice &device, std::span<const uint8_t> bytes) {
    // Nothing sent leaves the pointer alone, so a transfer that only reads goes on where the last
    // one stopped.
    if (bytes.empty()) return 0;
    if (device.type == I2cType::Eeprom) {
        size_t size = device.memory.size();
        // Addresses beyond a small memory wrap: with 128 bytes, address 200 selects 72. Writing
        // past the end goes on at 0 in the same way.
        device.pointer = bytes[0] % size;
        for (uint8_t byte : bytes.subspan(1)) {
            device.memory[device.pointer] = byte;
            device.pointer = (device.pointer + 1) % size;
        }
        return 0;
    }
    // Refused before the pointer changes, so a later read still gets the register selected
    // earlier.
    if (bytes[0] > 3) return SIM_BAD_VALUE;  // no such register: not acknowledged
    device.pointer = bytes[0];
    std::span<const uint8_t> value = bytes.subspan(1);
    if (value.empty() || device.pointer == 0) return 0;  // the reading is not writable
    if (device.pointer == 1) {
        device.config = value[0];
    } else {
        uint16_t &limit = device.limits[device.pointer - 2];
        // A single byte replaces only the high half: 0x46 written over 0x5080 gives 0x4680.
        limit = static_cast<uint16_t>(value[0] << 8 | (value.size() > 1 ? value[1] : limit & 0xFF));
    }
    return 0;
}

// The bytes that the device sends when read: an EEPROM's memory in sequence,
// a sensor's register over and over.
void transmit(I2cDevice &device, std::span<uint8_t> out) {
    if (device.type == I2cType::Eeprom) {
        for (uint8_t &byte : out) {
            byte = device.memory[device.pointer];
            device.pointer = (device.pointer + 1) % device.memory.size();
        }
        return;
    }
    // The configuration register has one byte, so it fills both places of the repeating pair.
    uint8_t reg[2] = {device.config, device.config};
    if (device.pointer != 1) {
        // The reading is taken once per transfer, so the high and low bytes belong to the same
        // value even though it drifts.
        uint16_t value = device.pointer == 0 ? toRegister(sensorReading(device))
                                             : device.limits[device.pointer - 2];
        reg[0] = static_cast<uint8_t>(value >> 8);
        reg[1] = static_cast<uint8_t>(value);
    }
    // The register pointer does not advance: five bytes come out as high, low, high, low, high.
    for (size_t i = 0; i < out.size(); i++) out[i] = reg[i % 2];
}

uint32_t i2cBusCount(uint8_t *count) {
    *count = static_cast<uint8_t>(state.i2cBuses.size());
    return 0;
}

uint32_t i2cWrite(uint8_t bus, uint8_t address, uint8_t memoryAddress, const uint8_t *data,
                  uint32_t length) {
    I2cDevice *device = findI2c(bus, address);
    if (!device) return SIM_NO_DEVICE;
    if (length && !data) return SIM_NO_BUFFER;
    // The memory address always goes out first, so a write of length 0 still moves the device's
    // pointer.
    std::vector<uint8_t> bytes{memoryAddress};
    if (length) bytes.insert(bytes.end(), data, data + length);
    return receive(*device, bytes);
}

uint32_t i2cRead(uint8_t bus, uint8_t address, uint8_t memoryAddress, uint8_t memoryAddressUsed,
                 uint8_t *data, uint32_t *length) {
    uint32_t requested = *length;
    I2cDevice *device = findI2c(bus, address);
    if (!device) return SIM_NO_DEVICE;
    if (requested && !data) return SIM_NO_BUFFER;
    // Without a memory address the read continues at the current pointer, as left by an earlier
    // read, write or probe.
    if (memoryAddressUsed) {
        if (uint32_t status = receive(*device, std::span(&memoryAddress, 1))) return status;
    }
    transmit(*device, {data, requested});
    *length = requested;
    return 0;
}

uint32_t i2cXfer(uint8_t bus, uint8_t address, const uint8_t *writeData, uint32_t writeLength,
                 uint8_t *readData, uint32_t *readLength) {
    uint32_t requested = *readLength;
    I2cDevice *device = findI2c(bus, address);
    if (!device) return SIM_NO_DEVICE;
    if ((writeLength && !writeData) || (requested && !readData)) return SIM_NO_BUFFER;
    // Write first, then read: sending the single byte 0x10 and reading four returns an EEPROM's
    // cells 0x10 to 0x13. Further written bytes are stored, and the read starts after them. On
    // failure nothing is read and *readLength keeps its value.
    if (uint32_t status = receive(*device, {writeData, writeLength})) return status;
    transmit(*device, {readData, requested});
    *readLength = requested;
    return 0;
}

uint32_t i2cProbe(uint8_t bus, uint8_t address, uint8_t memoryAddress, uint8_t memoryAddressUsed) {
    I2cDevice *device = findI2c(bus, address);
    if (!device) return SIM_NO_DEVICE;
    // Probing with a memory address moves the pointer like a real access, and a sensor refuses
    // addresses above 3.
    return memoryAddressUsed ? receive(*device, std::span(&memoryAddress, 1)) : 0;
}

// ---- SPI ---------------------------------------------------------------

SpiFlash *findSpi(uint8_t bus, uint16_t deviceId) {
    if (bus >= state.spiBuses.size()) return nullptr;
    for (SpiFlash &flash : state.spiBuses[bus])
        if (flash.deviceId == deviceId) return &flash;
    return nullptr;
}

// One transfer with the chip selected: the bytes shifted in, and what it
// shifts out meanwhile (0xFF where it drives nothing).
std::vector<uint8_t> exchange(SpiFlash &flash, std::span<const uint8_t> in) {
    std::vector<uint8_t> out(in.size(), 0xFF);
    if (in.empty()) return out;
    size_t size = flash.memory.size();
    bool addressed = in.size() >= 4;
    // Opcode and three address bytes, high byte first: 03 01 23 45 addresses 0x012345. Addresses
    // beyond the chip wrap to its size. A shorter transfer has no address, so program and erase
    // ignore it.
    size_t address = addressed ? (size_t{in[1]} << 16 | size_t{in[2]} << 8 | in[3]) % size : 0;
    switch (in[0]) {
        case kFlashReadId:
            // Byte 0 is shifted out while the opcode comes in, so the answer starts at 1. With the
            // id EF4014, a five-byte transfer returns FF EF 40 14 FF.
            for (size_t k = 1; k < out.size() && k <= flash.jedecId.size(); k++)
                out[k] = flash.jedecId[k - 1];
            break;
        case kFlashRead:
            for (size_t k = 4; k < out.size(); k++) out[k] = flash.memory[(address + k - 4) % size];
            break;
        case kFlashReadStatus:
            for (size_t k = 1; k < out.size(); k++) out[k] = flash.writeEnabled ? 0x02 : 0x00;
            break;
        case kFlashWriteEnable:
            flash.writeEnabled = true;
            break;
        case kFlashWriteDisable:
            flash.writeEnabled = false;
            break;
        case kFlashProgram: {
            // A refused program or erase is silent, as spiXfer still returns 0; the caller can see
            // the enable bit through the status command.
            if (!flash.writeEnabled || !addressed) break;
            // Programming only clears bits, and wraps within the page.
            size_t page = address & ~(kFlashPage - 1);
            for (size_t k = 4; k < in.size(); k++) {
                // Only the offset in the page advances: four bytes from 0x1FE go to 0x1FE, 0x1FF,
                // 0x100 and 0x101.
                size_t at = page + ((address + k - 4) & (kFlashPage - 1));
                // The last page may reach past the end of the memory. The AND can turn 1 into 0
                // but not back: 0xF0 programmed with 0x3C leaves 0x30 until a sector erase.
                if (at < size) flash.memory[at] &= in[k];
            }
            flash.writeEnabled = false;
            break;
        }
        case kFlashSectorErase: {
            if (!flash.writeEnabled || !addressed) break;
            // An address anywhere in the sector will do: 0x1234 erases 0x1000 to 0x1FFF.
            size_t sector = address & ~(kFlashSector - 1);
            std::fill(flash.memory.begin() + static_cast<ptrdiff_t>(sector),
                      flash.memory.begin() +
                          static_cast<ptrdiff_t>(std::min(sector + kFlashSector, size)),
                      0xFF);
            flash.writeEnabled = false;
            break;
        }
        default:
            break;  // not a command of this chip: it stays silent
    }
    return out;
}

uint32_t spiBusCount(uint8_t *count) {
    *count = static_cast<uint8_t>(state.spiBuses.size());
    return 0;
}

// Each call is one complete transfer. Command 0x9F of size 1 with three transfers sends 9F 00 00
// 00, and readData gets the three bytes after the command's own place.
uint32_t spiXfer(uint8_t bus, uint16_t deviceId, uint32_t command, uint8_t commandSize,
                 uint32_t numTransfers, const uint8_t *writeData, uint8_t *readData) {
    SpiFlash *flash = findSpi(bus, deviceId);
    if (!flash) return SIM_NO_DEVICE;
    // The command has 32 bits, so at most four bytes; both limits are checked before anything is
    // allocated.
    if (commandSize > 4 || numTransfers > kMaxSpiTransfer) return SIM_BAD_VALUE;
    // The command's low bytes go first, most significant first; then the
    // write data, or zero bytes without it.
    std::vector<uint8_t> in;
    // Command 0x03001000 of size 4 goes out as 03 00 10 00. With size 0 the opcode is the first
    // byte of the write data.
    for (int i = commandSize - 1; i >= 0; i--)
        in.push_back(static_cast<uint8_t>(command >> (8 * i)));
    in.resize(commandSize + size_t{numTransfers}, 0);
    if (writeData) std::memcpy(in.data() + commandSize, writeData, numTransfers);
    std::vector<uint8_t> out = exchange(*flash, in);
    if (readData) std::memcpy(readData, out.data() + commandSize, numTransfers);
    return 0;
}

}  // namespace

// A const at namespace scope is local to its file by default; this declaration gives it external
// linkage.
extern const SimFamily i2cSpiFamily;
const SimFamily i2cSpiFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetI2cBusCount(uint32_t zero, uint8_t *count) {
    return enter<i2cBusCount>(__func__, {In, Out}, zero, count);
}

// The list describes the arguments in order, and the number in Write or Read is the index, from 0,
// of the argument with the length: here 5 is `length`. Adding or moving a parameter means
// renumbering.
uint32_t TolviI2cWrite(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                       const uint8_t *data, uint32_t length) {
    return enter<i2cWrite>(__func__, {In, In, In, In, Write(5), In}, zero, i2cNr, i2cAddress,
                           memoryAddress, data, length);
}

uint32_t TolviI2cRead(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                      uint8_t memoryAddressUsed, uint8_t *data, uint32_t *length) {
    return enter<i2cRead>(__func__, {In, In, In, In, In, Read(6), InOut}, zero, i2cNr, i2cAddress,
                          memoryAddress, memoryAddressUsed, data, length);
}

uint32_t TolviI2cXfer(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, const uint8_t *writeData,
                      uint32_t writeLength, uint8_t *readData, uint32_t *readLength) {
    return enter<i2cXfer>(__func__, {In, In, In, Write(4), In, Read(6), InOut}, zero, i2cNr,
                          i2cAddress, writeData, writeLength, readData, readLength);
}

uint32_t TolviI2cProbe(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                       uint8_t memoryAddressUsed) {
    return enter<i2cProbe>(__func__, {In, In, In, In, In}, zero, i2cNr, i2cAddress, memoryAddress,
                           memoryAddressUsed);
}

uint32_t TolviGetSpiBusCount(uint32_t zero, uint8_t *count) {
    return enter<spiBusCount>(__func__, {In, Out}, zero, count);
}

// Both buffers name argument 5, numTransfers, because SPI reads as many bytes as it writes.
uint32_t TolviSpiXfer(uint32_t zero, uint8_t spiNr, uint16_t deviceId, uint32_t command,
                      uint8_t commandSize, uint32_t numTransfers, const uint8_t *writeData,
                      uint8_t *readData) {
    return enter<spiXfer>(__func__, {In, In, In, In, In, In, Write(5), Read(5)}, zero, spiNr,
                          deviceId, command, commandSize, numTransfers, writeData, readData);
}

}  // extern "C"
