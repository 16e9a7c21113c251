/*
 * Converts between raw bytes held in a std::string and their base64 or hexadecimal text; lengths
 * come from size(), so zero bytes inside the data survive.
 */
#include "byte_text.h"

#include <cstdint>
#include <cstdio>

#include "base64.h"

namespace tolvi::cli {

std::optional<std::string> fromBase64(std::string_view text) {
    std::string bytes(base64DecodedSize(text), '\0');
    size_t decoded = 0;
    if (base64Decode({reinterpret_cast<uint8_t *>(bytes.data()), bytes.size()}, text, &decoded))
        return std::nullopt;
    // The buffer was sized from the text before decoding; cut it to the count the decoder
    // reported.
    bytes.resize(decoded);
    return bytes;
}

std::string toBase64(const std::string &bytes) {
    return base64Encode({reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()});
}

std::string toHex(const std::string &bytes) {
    std::string hex;
    char pair[4];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

}  // namespace tolvi::cli
