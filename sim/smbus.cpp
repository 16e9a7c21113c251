// The simulated SMBus controllers: memory modules' SPD EEPROMs and smart
// batteries, each answering the transactions that such a device has.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

// Answers SMBus transactions for the EEPROMs and batteries that a board description places on
// numbered controllers. load rebuilds the shared state from the JSON, and the model functions, run
// through enter with the board lock held, look a device up with find and then act on its type.
// EEPROM transactions go through spdWrite and spdRead, which leave an address pointer behind for a
// later receiveByte. Battery words are computed from the time since initialisation, except for a
// few stored settings that writeWord may change; battery texts are read as blocks.
enum class SmbusType : uint8_t {
    Spd,      // a 256-byte EEPROM with an address pointer
    Battery,  // a smart battery: words and texts by command code
};

// Numbers are kept as int64_t, as readInteger returns them, but readDevice limits each to what a
// 16-bit word can carry, so the casts in batteryWord lose nothing.
struct Battery {
    std::string manufacturerName, deviceName, chemistry;
    int64_t designCapacity = 0;  // mAh
    int64_t designVoltage = 0;   // mV
    int64_t serialNumber = 0;
    int64_t cycleCount = 0;
    int64_t manufactureDate = 0;           // packed: (year - 1980) * 512 + month * 32 + day
    double startCharge = 0;                // percent at initialisation
    std::map<uint8_t, uint16_t> settings;  // the words a host may write
};

struct SmbusDevice {
    uint8_t address = 0;  // 8-bit form, the read/write bit clear
    SmbusType type = SmbusType::Spd;
    // Holds 256 bytes for an EEPROM, so every value of the 8-bit pointer is a valid index. It
    // stays empty for a battery, which is why the models check the type before they touch it.
    std::vector<uint8_t> memory;
    // Kept between calls: sendByte, writes and reads set it, and receiveByte reads from it. Being
    // 8 bits wide, it goes from 255 back to 0 by itself.
    uint8_t pointer = 0;
    Battery battery;
};

// The outer index is the controller number that callers pass. Pointers from find and batteryText
// point into these vectors, so they must not be kept past the call, since load replaces the
// contents.
struct SmbusState {
    std::vector<std::vector<SmbusDevice>> controllers;
} state;

// Address 160 is 0xA0 and 22 is 0x16, both even as readDevice demands. With a charge of 80 the
// battery starts out discharging.
const char *const kDemo = R"({
  "smbus": {"controllers": [
    {"devices": [
      {"address": 160, "type": "spd"},
      {"address": 22, "type": "battery", "manufacturerName": "Velmora", "deviceName": "VB-2S1P-32",
       "chemistry": "LION", "designCapacity": 3200, "designVoltage": 7400, "serialNumber": 1117,
       "cycleCount": 37, "manufactureDate": "2025-11-04", "charge": 80}
    ]}
  ]}
})";

// Smart battery command codes.
enum : uint8_t {
    // The codes from here to kBatteryMode are the keys that readDevice puts into settings, and so
    // the ones writeWord accepts; batteryWord finds them in its default case.
    kManufacturerAccess = 0x00,
    kRemainingCapacityAlarm = 0x01,
    kRemainingTimeAlarm = 0x02,
    kBatteryMode = 0x03,
    kTemperature = 0x08,
    kVoltage = 0x09,
    kCurrent = 0x0A,
    kRelativeStateOfCharge = 0x0D,
    kRemainingCapacity = 0x0F,
    kFullChargeCapacity = 0x10,
    kRunTimeToEmpty = 0x11,
    kAverageTimeToFull = 0x13,
    kBatteryStatus = 0x16,
    kCycleCount = 0x17,
    kDesignCapacity = 0x18,
    kDesignVoltage = 0x19,
    kSpecificationInfo = 0x1A,
    kManufactureDate = 0x1B,
    kSerialNumber = 0x1C,
    // This code and the two after it name texts: batteryText answers them for readBlock, while
    // readWord refuses them with SIM_BAD_VALUE.
    kManufacturerName = 0x20,
    kDeviceName = 0x21,
    kDeviceChemistry = 0x22,
};

// ---- the SPD image of a DDR3L SO-DIMM of 4 GB -------------------------------

uint16_t crc16(std::span<const uint8_t> bytes) {
    // Starts from 0 and takes each byte from its highest bit on, with polynomial 0x1021. For the
    // single byte 0x01 the register is 0x0100, seven shifts make it 0x8000, and the eighth pushes
    // the top bit out and leaves 0x1021.
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Builds the full 256-byte image; bytes not set here stay 0.
std::vector<uint8_t> demoSpd() {
    std::vector<uint8_t> spd(256, 0);
    const uint8_t head[] = {
        0x92,        // 176 bytes used of 256, CRC over bytes 0 to 116
        0x13,        // revision 1.3
        0x0B,        // DDR3 SDRAM
        0x03,        // SO-DIMM
        0x04,        // 4 Gb per chip, 8 banks
        0x19,        // 15 row and 10 column address bits
        0x02,        // 1.35 V
        0x01,        // one rank of x8 chips
        0x03,        // 64-bit bus, no ECC
        0x11,        // fine time base 1 ps
        0x01, 0x08,  // medium time base 1/8 ns
        0x0A,        // tCK 1.25 ns: DDR3-1600
    };
    std::copy(std::begin(head), std::end(head), spd.begin());
    spd[117] = 0x86, spd[118] = 0x1D;  // module maker (JEDEC bank and code)
    spd[120] = 0x25, spd[121] = 0x45;  // made in week 45 of 2025
    spd[122] = 0x00, spd[123] = 0x00, spd[124] = 0x04, spd[125] = 0x5D;  // serial number
    // The array also holds a terminating zero, so the copy takes exactly 18 characters and fills
    // bytes 128 to 145.
    const char part[] = "VLM8G3L1600S      ";  // 18 characters, space padded
    std::copy(part, part + 18, spd.begin() + 128);
    // Has to come after every change to bytes 0 to 116, which it covers. The maker, date, serial
    // number and part number lie beyond them and do not affect it.
    uint16_t crc = crc16(std::span(spd).first(117));
    // The low byte goes first, at 126.
    spd[126] = static_cast<uint8_t>(crc), spd[127] = static_cast<uint8_t>(crc >> 8);
    return spd;
}

// ---- the board description ------------------------------------------------

int64_t readDate(json_t *member, const std::string &path, BoardErrors &errors) {
    // An absent member takes the default date, so only a date that is present but malformed or out
    // of range is reported.
    std::string text = readText(member, "manufactureDate", "2025-01-01", path, errors);
    int year = 0, month = 0, day = 0;
    char end = 0;
    // The trailing %c catches extra text: "2025-11-04" converts three fields, while "2025-11-04x"
    // converts four and is refused. The year limits keep year - 1980 within 0 to 127, the seven
    // bits left above month and day in a 16-bit word.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3 || year < 1980 ||
        year > 2107 || month < 1 || month > 12 || day < 1 || day > 31) {
        errors.add(path + ".manufactureDate", "expected a date from 1980-01-01 to 2107-12-31");
        return 0;
    }
    // 2025-11-04 becomes 45 * 512 + 11 * 32 + 4 = 23396. The latest date, 2107-12-31, gives 65439
    // and still fits a word.
    return (year - 1980) * 512 + month * 32 + day;
}

// Always returns a device, even for a faulty description: problems are collected in errors and
// reading goes on, so one load can report several of them.
SmbusDevice readDevice(json_t *member, const std::string &path, BoardErrors &errors) {
    SmbusDevice device;
    int64_t address = readInteger(member, "address", 0, 0, 254, path, errors);
    // Bit 0 is the read/write bit, which find clears from the caller's address before comparing; a
    // device stored at an odd address could never be found.
    if (address % 2) errors.add(path + ".address", "expected an even 8-bit address");
    device.address = static_cast<uint8_t>(address);
    std::string type = readText(member, "type", "spd", path, errors);
    if (type == "spd") {
        // The demo image stands when "content" is absent or is not valid base64.
        device.memory = demoSpd();
        std::vector<uint8_t> content;
        if (readBytes(member, "content", content, path, errors)) {
            if (content.size() > 256)
                errors.add(path + ".content", "longer than the 256 bytes of an SPD EEPROM");
            // Short content is padded with 0xFF to the full size, and longer content is reported
            // and cut off, so the memory has 256 bytes whatever the board file holds.
            device.memory.assign(256, 0xFF);
            std::copy_n(content.begin(), std::min<size_t>(content.size(), 256),
                        device.memory.begin());
        }
    } else if (type == "battery") {
        device.type = SmbusType::Battery;
        Battery &b = device.battery;
        b.manufacturerName = readText(member, "manufacturerName", "Velmora", path, errors);
        b.deviceName = readText(member, "deviceName", "Battery", path, errors);
        b.chemistry = readText(member, "chemistry", "LION", path, errors);
        // readBlock returns a text's length through a uint8_t, hence the limit of 255.
        for (const std::string *text : {&b.manufacturerName, &b.deviceName, &b.chemistry})
            if (text->size() > 255) errors.add(path, "texts of a battery hold at most 255 bytes");
        b.designCapacity = readInteger(member, "designCapacity", 3200, 1, 65535, path, errors);
        b.designVoltage = readInteger(member, "designVoltage", 7400, 1, 65535, path, errors);
        b.serialNumber = readInteger(member, "serialNumber", 1, 0, 65535, path, errors);
        b.cycleCount = readInteger(member, "cycleCount", 0, 0, 65535, path, errors);
        b.manufactureDate = readDate(member, path, errors);
        b.startCharge =
            static_cast<double>(readInteger(member, "charge", 80, 0, 100, path, errors));
        // The keys decide which commands writeWord accepts, so adding an entry makes a command
        // writable. The capacity alarm starts at a tenth of the design capacity: 320 for 3200.
        // Written values last until the next load.
        b.settings = {{kManufacturerAccess, 0},
                      {kRemainingCapacityAlarm, static_cast<uint16_t>(b.designCapacity / 10)},
                      {kRemainingTimeAlarm, 10},
                      {kBatteryMode, 0x0000}};
    } else {
        // The type stays at its default, Spd, so the device needs a full memory like any other
        // EEPROM.
        errors.add(path + ".type", "expected \"spd\" or \"battery\"");
        device.memory.assign(256, 0xFF);  // still safe to call after the failed initialisation
    }
    return device;
}

void load(json_t *board, BoardErrors &errors) {
    // Drops the previous board, including bytes written to EEPROMs, their pointers and changed
    // battery settings.
    state = {};
    size_t count = readBuses(
        board, "smbus", "controllers",
        [&](size_t nr, json_t *member, const std::string &path) {
            // Controllers are added as their first device turns up; max keeps a lower index from
            // shrinking the list.
            state.controllers.resize(std::max(state.controllers.size(), nr + 1));
            SmbusDevice device = readDevice(member, path, errors);
            // The comparison runs before the new device is added, so it does not meet itself. A
            // duplicate is reported but still stored, and find would return the earlier one.
            for (const SmbusDevice &other : state.controllers[nr])
                if (other.address == device.address)
                    errors.add(path, "a second device at the same address");
            state.controllers[nr].push_back(std::move(device));
        },
        errors);
    // Adds the controllers after the last one with a device; without this, empty ones at the end
    // would be missing from smbusCount.
    state.controllers.resize(count);
}

// ---- the smart battery ----------------------------------------------------

// It runs down to 20 % and charges up to 95 %, one percent a minute.
struct BatteryNow {
    double charge;  // percent
    bool charging;
};

// Places the battery in a cycle of 150 minutes, 75 down and 75 up, where phase 0 is 95 percent and
// falling. A start of 80 gives phase 15 and so 95 - 15 = 80; an hour later the phase is 75 and
// charging begins at 20; after 75 minutes it is 90, which gives 35 percent. A start outside 20 to
// 95 is moved to the nearer limit.
BatteryNow batteryNow(const Battery &b) {
    double start = std::clamp(b.startCharge, 20.0, 95.0);
    double phase = std::fmod(95.0 - start + secondsSinceInit() / 60.0, 150.0);
    return phase < 75.0 ? BatteryNow{95.0 - phase, false} : BatteryNow{20.0 + (phase - 75.0), true};
}

// A word of the battery, or false for a command it does not have.
bool batteryWord(const Battery &b, uint8_t command, uint16_t &word) {
    BatteryNow now = batteryNow(b);
    double seconds = secondsSinceInit();
    // A full charge is 97 percent of the design capacity: 3104 for 3200, of which 2483.2 remain at
    // 80 percent.
    double full = static_cast<double>(b.designCapacity) * 0.97;
    double remaining = full * now.charge / 100.0;
    // Stays between 1160 and 1240 while charging and between -910 and -790 while discharging. It
    // is never 0, which the divisions for the two times below rely on.
    double current = now.charging ? 1200.0 + 40.0 * std::sin(seconds / 20.0)
                                  : -850.0 + 60.0 * std::sin(seconds / 15.0);
    auto value = [&](double v) { return static_cast<uint16_t>(std::lround(v)); };
    switch (command) {
        case kTemperature:
            // Converts from degrees Celsius to tenths of a kelvin, swinging 2 degrees around 27.
            word = value((27.0 + 2.0 * std::sin(seconds / 120.0) + 273.15) * 10);
            break;
        case kVoltage:
            // Rises in a straight line with the charge: at 80 percent the factor is 0.9 + 0.2 =
            // 1.1, so 7400 gives 8140.
            word = value(static_cast<double>(b.designVoltage) * (0.9 + 0.25 * now.charge / 100.0));
            break;
        case kCurrent:
            // Goes through int16_t so that a discharge current keeps its sign as two's complement:
            // -850 becomes 0xFCAE. A reader has to take the word as signed.
            word = static_cast<uint16_t>(static_cast<int16_t>(std::lround(current)));
            break;
        case kRelativeStateOfCharge:
            word = value(now.charge);
            break;
        case kRemainingCapacity:
            word = value(remaining);
            break;
        case kFullChargeCapacity:
            word = value(full);
            break;
        case kRunTimeToEmpty:
            // Capacity over current is hours, so 60 makes it minutes: 2483.2 / 850 * 60 gives 175.
            // The current is negated because it is below 0 here. In the direction that does not
            // apply, this and the next command answer 65535.
            word = now.charging ? 65535 : value(remaining / -current * 60.0);
            break;
        case kAverageTimeToFull:
            word = now.charging ? value((full - remaining) / current * 60.0) : 65535;
            break;
        case kBatteryStatus:
            // Bit 0x0040 is set while discharging and 0x0020 from 94.5 percent up, in either
            // direction. At 80 percent and discharging the word is 0x00C0.
            word = static_cast<uint16_t>(0x0080 | (now.charging ? 0 : 0x0040) |
                                         (now.charge >= 94.5 ? 0x0020 : 0));
            break;
        case kCycleCount:
            word = static_cast<uint16_t>(b.cycleCount);
            break;
        case kDesignCapacity:
            word = static_cast<uint16_t>(b.designCapacity);
            break;
        case kDesignVoltage:
            word = static_cast<uint16_t>(b.designVoltage);
            break;
        case kSpecificationInfo:
            word = 0x0031;
            break;  // version 1.1 with packet error checking
        case kManufactureDate:
            word = static_cast<uint16_t>(b.manufactureDate);
            break;
        case kSerialNumber:
            word = static_cast<uint16_t>(b.serialNumber);
            break;
        default: {
            // The stored settings come last, so a code with its own case above is never looked up
            // here. A failed lookup leaves word untouched, and readWord turns the false into
            // SIM_BAD_VALUE.
            auto setting = b.settings.find(command);
            if (setting == b.settings.end()) return false;
            word = setting->second;
        }
    }
    return true;
}

// Returns a pointer to the battery's own string, or null for a command that names no text.
const std::string *batteryText(const Battery &b, uint8_t command) {
    switch (command) {
        case kManufacturerName:
            return &b.manufacturerName;
        case kDeviceName:
            return &b.deviceName;
        case kDeviceChemistry:
            return &b.chemistry;
        default:
            return nullptr;
    }
}

// ---- transactions -----------------------------------------------------------

SmbusDevice *find(uint8_t nr, uint8_t address) {
    // An unknown controller and an unused address both give null, which the callers report as
    // SIM_NO_DEVICE.
    if (nr >= state.controllers.size()) return nullptr;
    for (SmbusDevice &device : state.controllers[nr])
        if (device.address == (address & 0xFE)) return &device;
    return nullptr;
}

// An SPD EEPROM's bytes from `command` on, its pointer following; wraps.
void spdWrite(SmbusDevice &spd, uint8_t command, std::span<const uint8_t> bytes) {
    // The pointer ends one past the last byte moved, so a receiveByte that follows carries on from
    // there. Four bytes written from 254 land at 254, 255, 0 and 1. With no bytes, only the
    // pointer moves.
    spd.pointer = command;
    for (uint8_t byte : bytes) spd.memory[spd.pointer++] = byte;
}

void spdRead(SmbusDevice &spd, uint8_t command, std::span<uint8_t> bytes) {
    spd.pointer = command;
    for (uint8_t &byte : bytes) byte = spd.memory[spd.pointer++];
}

// Empty controllers count too. readBuses allows at most 255, so the cast keeps the whole number.
uint32_t smbusCount(uint8_t *count) {
    *count = static_cast<uint8_t>(state.controllers.size());
    return 0;
}

// Succeeds for both device types and changes nothing, so it can serve to probe whether an address
// is occupied.
uint32_t quickCommand(uint8_t nr, uint8_t address, uint8_t operation) {
    if (!find(nr, address)) return SIM_NO_DEVICE;
    return operation <= 1 ? 0 : SIM_BAD_VALUE;  // the read/write bit
}

// Sets the EEPROM's pointer without moving data, so sendByte(16) followed by two receiveByte calls
// reads bytes 16 and 17. A battery refuses it.
uint32_t sendByte(uint8_t nr, uint8_t address, uint8_t byte) {
    SmbusDevice *device = find(nr, address);
    if (!device) return SIM_NO_DEVICE;
    if (device->type != SmbusType::Spd) return SIM_BAD_VALUE;
    device->pointer = byte;
    return 0;
}

uint32_t receiveByte(uint8_t nr, uint8_t address, uint8_t *byte) {
    SmbusDevice *device = find(nr, address);
    if (!device) return SIM_NO_DEVICE;
    if (device->type != SmbusType::Spd) return SIM_BAD_VALUE;
    *byte = device->memory[device->pointer++];
    return 0;
}

uint32_t writeByte(uint8_t nr, uint8_t address, uint8_t command, uint8_t byte) {
    SmbusDevice *device = find(nr, address);
    if (!device) return SIM_NO_DEVICE;
    if (device->type != SmbusType::Spd) return SIM_BAD_VALUE;
    // A single byte goes through the same helper as a block, so the pointer ends up after it here
    // too.
    spdWrite(*device, command, std::span(&byte, 1));
    return 0;
}

uint32_t readByte(uint8_t nr, uint8_t address, uint8_t command, uint8_t *byte) {
    SmbusDevice *device = find(nr, address);
    if (!device) return SIM_NO_DEVICE;
    if (device->type != SmbusType::Spd) return SIM_BAD_VALUE;
    spdRead(*device, command, std::span(byte, 1));
    return 0;
}

// Words travel low byte first.
uint32_t writeWord(uint8_t nr, uint8_t address, uint8_t command, uint16_t word) {
    SmbusDevice *device = find(nr, address);
    if (!device) return SIM_NO_DEVICE;
    if (device->type == SmbusType::Spd) {
        // The word 0x1234 is stored as 0x34 at command and 0x12 at the next address, which
        // readWord puts together again.
        const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        spdWrite(*device, command, bytes);
        return 0;
    }
    // Uses find because operator[] would create an entry for an unknown command and so make it
    // readable and writable from then on.
    auto setting = device->battery.settings.find(command);
    if (setting == device->battery.settings.end()) return SIM_BAD_VALUE;  // read-only or none
    setting->second = word;
    return 0;
}

uint32_t readWord(uint8_t nr, uint8_t address, uint8_t command, uint16_t *word) {
    SmbusDevice *device = find(nr, address);
    if (!device) return SIM_NO_DEVICE;
    if (device->type == SmbusType::Spd) {
        uint8_t bytes[2];
        spdRead(*device, command, bytes);
        *word = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        return 0;
    }
    return batteryWord(device->battery, command, *word) ? 0 : SIM_BAD_VALUE;
}

uint32_t writeBlock(uint8_t nr, uint8_t address, uint8_t command, const uint8_t *data,
                    uint8_t length) {
    SmbusDevice *device = find(nr, address);
    if (!device) return SIM_NO_DEVICE;
    if (device->type != SmbusType::Spd) return SIM_BAD_VALUE;
    // A null buffer is accepted with length 0, which only sets the pointer.
    if (length && !data) return SIM_NO_BUFFER;
    spdWrite(*device, command, {data, length});
    return 0;
}

// The device says how many bytes it has; the caller gets no more than it asked.
uint32_t readBlock(uint8_t nr, uint8_t address, uint8_t command, uint8_t *data, uint8_t *length) {
    uint8_t requested = *length;
    SmbusDevice *device = find(nr, address);
    if (!device) return SIM_NO_DEVICE;
    if (requested && !data) return SIM_NO_BUFFER;
    if (device->type == SmbusType::Spd) {
        // A block stops at the end of the EEPROM.
        uint8_t n = static_cast<uint8_t>(std::min<int>(requested, 256 - command));
        spdRead(*device, command, {data, n});
        *length = n;
        return 0;
    }
    const std::string *text = batteryText(device->battery, command);
    if (!text) return SIM_BAD_VALUE;
    // A longer text is cut without an error, and no terminating zero is added: asking for 4 bytes
    // of "Velmora" gives "Velm".
    uint8_t n = static_cast<uint8_t>(std::min<size_t>(requested, text->size()));
    std::memcpy(data, text->data(), n);
    *length = n;
    return 0;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration lets other
// source files refer to the family.
extern const SimFamily smbusFamily;
const SimFamily smbusFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetSmbusCount(uint32_t zero, uint8_t *count) {
    return enter<smbusCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviSmbusQuickCommand(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress,
                                uint8_t operation) {
    return enter<quickCommand>(__func__, {In, In, In, In}, zero, smbusNr, smbusAddress, operation);
}

uint32_t TolviSmbusSendByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t byte) {
    return enter<sendByte>(__func__, {In, In, In, In}, zero, smbusNr, smbusAddress, byte);
}

uint32_t TolviSmbusReceiveByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress,
                               uint8_t *byte) {
    return enter<receiveByte>(__func__, {In, In, In, Out}, zero, smbusNr, smbusAddress, byte);
}

uint32_t TolviSmbusWriteByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint8_t byte) {
    return enter<writeByte>(__func__, {In, In, In, In, In}, zero, smbusNr, smbusAddress, command,
                            byte);
}

uint32_t TolviSmbusReadByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                            uint8_t *byte) {
    return enter<readByte>(__func__, {In, In, In, In, Out}, zero, smbusNr, smbusAddress, command,
                           byte);
}

uint32_t TolviSmbusWriteWord(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint16_t word) {
    return enter<writeWord>(__func__, {In, In, In, In, In}, zero, smbusNr, smbusAddress, command,
                            word);
}

uint32_t TolviSmbusReadWord(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                            uint16_t *word) {
    return enter<readWord>(__func__, {In, In, In, In, Out}, zero, smbusNr, smbusAddress, command,
                           word);
}

uint32_t TolviSmbusWriteBlock(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                              const uint8_t *data, uint8_t length) {
    // Write(5) points at length, counting zero as argument 0, and not at data's own position, 4.
    // The number must follow if the parameters are rearranged.
    return enter<writeBlock>(__func__, {In, In, In, In, Write(5), In}, zero, smbusNr, smbusAddress,
                             command, data, length);
}

uint32_t TolviSmbusReadBlock(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint8_t *data, uint8_t *length) {
    // InOut marks length as both the buffer's size on entry and the result, and Read(5) ties data
    // to it. The trace line is made before the model runs, so it holds the requested size.
    return enter<readBlock>(__func__, {In, In, In, In, Read(5), InOut}, zero, smbusNr, smbusAddress,
                            command, data, length);
}

}  // extern "C"
