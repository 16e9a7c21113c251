// The form body reader and its URL decoding, with the body delivered in reads
// of random sizes: the call name, the first chunk's data and every decoded
// character must be what a straightforward reading of the whole body gives,
// however the reads fall.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "form_body.h"

namespace {

// A body delivered in reads whose sizes a small generator picks from a seed.
struct ChunkedSource {
    std::string_view body;
    uint64_t state;
    size_t offset = 0;

    size_t nextStep() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        uint32_t r = static_cast<uint32_t>(state >> 33);
        switch (r % 4) {
            case 0:
                return 1 + r / 4 % 3;  // tiny: an escape split across reads
            case 1:
                return 1 + r / 4 % 64;  // short network segments
            case 2:
                return 1 + r / 4 % 700;  // around one chunk
            default:
                return SIZE_MAX;  // whatever is asked for
        }
    }

    static int read(void *context, char *buffer, size_t size) {
        auto &source = *static_cast<ChunkedSource *>(context);
        if (size == 0) std::abort();  // the reader never asks for nothing
        size_t n = std::min({size, source.nextStep(), source.body.size() - source.offset});
        std::copy_n(source.body.data() + source.offset, n, buffer);
        source.offset += n;
        return static_cast<int>(n);
    }
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct Expected {
    std::string name;
    std::string_view firstChunkData;
    std::string decoded;
};

// The form body read all at once: the first 512 bytes hold "tolviCall=",
// the name, and "&data="; the data runs to the end of the body.
std::optional<Expected> readWhole(std::string_view body) {
    const std::string_view first = body.substr(0, tolvi::CHUNK_SIZE);
    if (first.size() < 17 || !first.starts_with("tolviCall=")) return std::nullopt;
    size_t amp = first.find_first_of(std::string_view("&\0", 2), 10);
    if (amp == std::string_view::npos || first[amp] != '&') return std::nullopt;
    if (amp - 10 > tolvi::MAX_CALL_NAME) return std::nullopt;
    if (first.substr(amp, 6) != "&data=") return std::nullopt;

    Expected expected{std::string(first.substr(10, amp - 10)), first.substr(amp + 6), {}};
    const std::string_view data = body.substr(amp + 6);
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '%' && i + 2 < data.size() && hexValue(data[i + 1]) >= 0 &&
            hexValue(data[i + 2]) >= 0) {
            expected.decoded +=
                static_cast<char>(hexValue(data[i + 1]) * 16 + hexValue(data[i + 2]));
            i += 2;
        } else {
            expected.decoded += data[i] == '+' ? ' ' : data[i];
        }
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes seed the read sizes; the rest is the body.
    ChunkedSource source{{reinterpret_cast<const char *>(data + 2), size - 2},
                         static_cast<uint64_t>(data[0]) << 8 | data[1]};
    tolvi::BodyReader reader{{&source, ChunkedSource::read}};

    const std::optional<Expected> expected = readWhole(source.body);
    const std::optional<std::string> name = tolvi::parseFormBody(reader);
    if (name.has_value() != expected.has_value()) std::abort();
    if (!name) return 0;
    if (*name != expected->name) std::abort();
    if (tolvi::firstChunkData(reader) != expected->firstChunkData) std::abort();

    std::string decoded;
    for (int c = tolvi::nextDecodedChar(reader); c != -1; c = tolvi::nextDecodedChar(reader)) {
        if (c < 0 || c > 255) std::abort();
        decoded += static_cast<char>(c);
    }
    if (decoded != expected->decoded) std::abort();
    // Once the end is reached it stays reached.
    if (tolvi::nextDecodedChar(reader) != -1 || tolvi::nextBodyByte(reader) != -1) std::abort();
    if (reader.consumed != source.body.size()) std::abort();
    return 0;
}
