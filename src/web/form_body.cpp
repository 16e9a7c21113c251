#include "form_body.h"

#include <cstring>

namespace tolvi {
namespace {

constexpr std::string_view kCallField = "tolviCall=";
constexpr std::string_view kDataField = "&data=";
// The shortest form body: both field names and one byte of name or data.
constexpr size_t kShortestBody = kCallField.size() + kDataField.size() + 1;

// Reads into the chunk until it is full or the body ends. A source may deliver
// less than asked before the end; the form parse needs the whole first chunk.
size_t fillChunk(BodyReader &reader) {
    size_t length = 0;
    while (!reader.exhausted && length < CHUNK_SIZE) {
        int n =
            reader.source.read(reader.source.context, reader.chunk + length, CHUNK_SIZE - length);
        if (n <= 0) {
            reader.exhausted = true;
            reader.failed = n < 0;
            break;
        }
        length += static_cast<size_t>(n);
        reader.consumed += static_cast<size_t>(n);
    }
    reader.chunk[length] = '\0';
    reader.chunkLength = length;
    reader.position = 0;
    return length;
}

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void giveBack(BodyReader &reader, int c) {
    if (c >= 0) reader.pushBack[reader.pushedBack++] = c;
}

}  // namespace

std::optional<std::string> parseFormBody(BodyReader &reader) {
    size_t n = fillChunk(reader);
    if (n < kShortestBody) return std::nullopt;
    std::string_view bytes(reader.chunk, n);
    if (!bytes.starts_with(kCallField)) return std::nullopt;
    // Only the first "&" counts; a zero byte ends the search.
    size_t amp = kCallField.size();
    while (amp < n && bytes[amp] != '&' && bytes[amp] != '\0') ++amp;
    if (amp >= n || bytes[amp] != '&') return std::nullopt;
    if (amp - kCallField.size() > MAX_CALL_NAME) return std::nullopt;
    if (bytes.substr(amp, kDataField.size()) != kDataField) return std::nullopt;
    reader.position = amp + kDataField.size();
    return std::string(bytes.substr(kCallField.size(), amp - kCallField.size()));
}

std::string_view firstChunkData(const BodyReader &reader) {
    return {reader.chunk + reader.position, reader.chunkLength - reader.position};
}

bool refillChunk(BodyReader &reader) {
    return fillChunk(reader) > 0;
}

int decodeEscape(BodyReader &reader) {
    int high = nextBodyByte(reader);
    if (hexDigit(high) < 0) {
        giveBack(reader, high);
        return '%';
    }
    int low = nextBodyByte(reader);
    if (hexDigit(low) < 0) {
        giveBack(reader, low);
        giveBack(reader, high);
        return '%';
    }
    return hexDigit(high) * 16 + hexDigit(low);
}

}  // namespace tolvi
