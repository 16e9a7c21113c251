// Base64: decoding never writes past its capacity, and what was encoded
// decodes back to the same bytes.
#include <cstdlib>
#include <vector>

#include "base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks a capacity, the rest is the text.
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<uint8_t> dest(data[0]);
    size_t decoded = 0;
    int status = tolvi::base64Decode(dest, text, &decoded);
    if (decoded > dest.size()) std::abort();
    if (status == 0 && decoded > tolvi::base64DecodedSize(text)) std::abort();

    std::span<const uint8_t> bytes(data + 1, size - 1);
    std::string encoded = tolvi::base64Encode(bytes);
    if (encoded.size() != (bytes.size() + 2) / 3 * 4) std::abort();
    std::vector<uint8_t> back(bytes.size());
    if (tolvi::base64Decode(back, encoded, &decoded) != 0 || decoded != bytes.size() ||
        !std::equal(back.begin(), back.end(), bytes.begin()))
        std::abort();
    return 0;
}
