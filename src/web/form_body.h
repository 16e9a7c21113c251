// Reading a call's form body, "tolviCall=NAME&data=URL-ENCODED-JSON", as a
// stream: one 512-byte chunk at a time, the data URL-decoded character by
// character, so the body is never held whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvi {

constexpr size_t CHUNK_SIZE = 512;
constexpr size_t MAX_CALL_NAME = 99;

// Where body bytes come from: `read` delivers up to `size` bytes into `buffer`
// and returns their count, 0 once the body is exhausted, less than 0 when it
// cannot be read whole (it is then taken as exhausted and failed).
struct BodySource {
    void *context;
    int (*read)(void *context, char *buffer, size_t size);
};

struct BodyReader {
    BodySource source;
    char chunk[CHUNK_SIZE + 1] = {};  // the last read, followed by a zero byte
    size_t chunkLength = 0;
    size_t position = 0;   // next unread byte in chunk
    int pushBack[2] = {};  // raw bytes given back by the decoder, last one first
    size_t pushedBack = 0;
    bool exhausted = false;
    bool failed = false;  // the source gave an error: the body is incomplete
    size_t consumed = 0;  // body bytes taken from the source so far
};

// The call name (verbatim, not decoded), with the reader just after "&data=",
// or none when the body is not a call's form body.
std::optional<std::string> parseFormBody(BodyReader &reader);

// The data bytes of the first chunk as they arrived, still URL-encoded; valid
// right after parseFormBody.
std::string_view firstChunkData(const BodyReader &reader);

// Reads the next chunk once the last is used up; false at the end of the body.
bool refillChunk(BodyReader &reader);

// What follows a "%" of the data: the escaped character, or "%" itself when
// no valid escape follows (the bytes after it are then read afresh).
int decodeEscape(BodyReader &reader);

// The next raw body byte (0 to 255), or -1 at the end of the body. Inline:
// the parser takes every byte of the data through here.
inline int nextBodyByte(BodyReader &reader) {
    if (reader.pushedBack > 0) return reader.pushBack[--reader.pushedBack];
    if (reader.position == reader.chunkLength && !refillChunk(reader)) return -1;
    return static_cast<unsigned char>(reader.chunk[reader.position++]);
}

// The next character of the URL-decoded data (0 to 255), or -1 at the end.
inline int nextDecodedChar(BodyReader &reader) {
    int c = nextBodyByte(reader);
    if (c == '+') return ' ';
    return c == '%' ? decodeEscape(reader) : c;
}

}  // namespace tolvi
