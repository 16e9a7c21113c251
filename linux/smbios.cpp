// SMBIOS structures: a header (type, length, handle), the formatted area of
// that length, then the strings, each zero-ended, the set ending with an
// empty one. Memory devices are type 17.
#include "smbios.h"

namespace tlx {
namespace {

// The low byte comes first: 0x00 0x40 gives 0x4000. The casts keep a signed char from spreading
// its sign into the high bits. The caller makes sure that both bytes lie in the table.
uint16_t word(const std::string &t, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(t[at]) | static_cast<uint8_t>(t[at + 1])
                                                                   << 8);
}

// A code outside this list gives an empty name; the module is listed all the same.
const char *typeName(uint8_t type) {
    switch (type) {
        case 0x12:
            return "DDR";
        case 0x13:
            return "DDR2";
        case 0x18:
            return "DDR3";
        case 0x1A:
            return "DDR4";
        case 0x1B:
            return "LPDDR";
        case 0x1C:
            return "LPDDR2";
        case 0x1D:
            return "LPDDR3";
        case 0x1E:
            return "LPDDR4";
        case 0x22:
            return "DDR5";
        case 0x23:
            return "LPDDR5";
        default:
            return "";
    }
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

void parseMemoryModules(const std::string &table, std::vector<MemoryModule> &modules) {
    size_t at = 0;
    while (at + 4 <= table.size()) {
        uint8_t type = static_cast<uint8_t>(table[at]);
        uint8_t length = static_cast<uint8_t>(table[at + 1]);
        // A length below the header's 4 bytes or past the table's end leaves no way to find the
        // next structure. The modules found so far are kept.
        if (length < 4 || at + length > table.size()) break;
        // The strings: up to the double zero.
        std::vector<std::string> strings;
        size_t s = at + length;
        while (s < table.size() && table[s] != '\0') {
            size_t end = table.find('\0', s);
            if (end == std::string::npos) end = table.size();
            strings.push_back(table.substr(s, end - s));
            s = end + 1;
        }
        // Without strings s stands on the first of two zeros, otherwise on the closing one. With
        // the strings area at 120, no strings give 122; "AB" and its zero take 120 to 122, the
        // closing zero is at 123 and the next structure starts at 124.
        size_t next = (s < table.size() && table[s] == '\0' && strings.empty()) ? s + 2 : s + 1;
        // String numbers count from 1, and 0 means none. A field beyond this structure's length
        // reads as empty.
        auto string = [&](size_t offset) -> std::string {
            if (offset >= length) return "";
            uint8_t n = static_cast<uint8_t>(table[at + offset]);
            return n >= 1 && n <= strings.size() ? trimmed(strings[n - 1]) : "";
        };
        // This length covers the size and type fields; the later fields are checked one by one.
        if (type == 17 && length >= 0x15) {
            uint16_t size = word(table, at + 0x0C);
            MemoryModule module;
            // 0x7FFF sends the reader to the 32-bit size in MB. Otherwise the top bit means KB:
            // 0xC000 is 16384 KB, so 16 MB.
            if (size == 0x7FFF && length >= 0x20)
                module.sizeMb = static_cast<int32_t>(word(table, at + 0x1C) |
                                                     (word(table, at + 0x1E) & 0x7FFF) << 16);
            else if (size != 0xFFFF)
                module.sizeMb = size & 0x8000 ? (size & 0x7FFF) / 1024 : size;
            // 0 marks an empty slot and 0xFFFF an unknown size; neither is listed.
            if (size != 0 && size != 0xFFFF) {
                module.type = typeName(static_cast<uint8_t>(table[at + 0x12]));
                if (length >= 0x17) module.speed = word(table, at + 0x15);
                // The configured speed replaces the rated one unless it is 0.
                if (length >= 0x22 && word(table, at + 0x20)) module.speed = word(table, at + 0x20);
                module.manufacturer = string(0x17);
                module.serialNumber = string(0x18);
                module.partNumber = string(0x1A);
                modules.push_back(module);
            }
        }
        if (type == 127) break;  // end of table
        at = next;
    }
}

uint32_t readMemoryModules(std::vector<MemoryModule> &modules) {
    std::string table;
    if (int error = readFile("/sys/firmware/dmi/tables/DMI", table, 1 << 20))
        return statusOfErrno(error);
    // Modules are appended; what the vector already holds stays.
    parseMemoryModules(table, modules);
    return OK;
}

}  // namespace tlx
