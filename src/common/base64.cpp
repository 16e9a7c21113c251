/*
 * Converts between bytes and Base64 text in groups of four characters for three bytes. Decoding
 * looks characters up in a table built at compile time from the same alphabet that encoding uses.
 */
#include "base64.h"

#include <array>

namespace tolvi {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    table.fill(kInvalid);
    for (int i = 0; i < 64; i++) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();

// Characters before the first "=" (or the end): the part that decodes.
std::string_view significant(std::string_view text) {
    return text.substr(0, text.find('='));
}

}  // namespace

// "QUI=" has three significant characters, so no full group and a tail of 3, which gives 2 bytes.
size_t base64DecodedSize(std::string_view text) {
    size_t chars = significant(text).size();
    size_t tail = chars % 4;
    return 3 * (chars / 4) + (tail > 1 ? tail - 1 : 0);
}

int base64Decode(std::span<uint8_t> dest, std::string_view text, size_t *decoded) {
    size_t written = 0;
    if (decoded) *decoded = 0;
    if (!dest.empty()) dest[0] = 0;
    std::string_view rest = significant(text);
    while (!rest.empty()) {
        std::string_view group = rest.substr(0, 4);
        rest.remove_prefix(group.size());
        uint32_t bits = 0;
        for (size_t i = 0; i < 4; i++) {
            // Places missing from a short last group count as zero bits, so the bytes always sit
            // at the same shifts. "QUI" gives 0x414200, of which the top two bytes, 0x41 and 0x42,
            // are written.
            int8_t v = i < group.size() ? kDecode[static_cast<uint8_t>(group[i])] : 0;
            if (v == kInvalid) return -1;
            bits = bits << 6 | static_cast<uint32_t>(v);
        }
        size_t bytes = group.size() - 1;  // a single character yields nothing
        // Checked before the group is written, so a group that does not fit leaves none of its
        // bytes.
        if (written + bytes > dest.size()) return -1;
        for (size_t i = 0; i < bytes; i++)
            dest[written++] = static_cast<uint8_t>(bits >> (16 - 8 * i));
        if (decoded) *decoded = written;
    }
    return 0;
}

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t bits = static_cast<uint32_t>(bytes[i]) << 16;
        if (n > 1) bits |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) bits |= bytes[i + 2];
        // n bytes fill n + 1 characters and "=" takes the rest: two bytes give three characters
        // and one "=".
        for (size_t c = 0; c < 4; c++) out += c <= n ? kAlphabet[(bits >> (18 - 6 * c)) & 63] : '=';
    }
    return out;
}

}  // namespace tolvi
