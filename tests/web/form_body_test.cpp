// The form body: the call name, and the data decoded byte by byte across reads.
#include "form_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tolvi {
namespace {

// A body delivered in reads of at most `step` bytes.
struct ChunkedBody {
    std::string bytes;
    size_t step;
    size_t offset = 0;
    // Counts the calls that return 0 as well, so a test can tell whether the source is asked again
    // after its end.
    int reads = 0;

    static int read(void *context, char *buffer, size_t size) {
        auto &body = *static_cast<ChunkedBody *>(context);
        ++body.reads;
        // The smallest of the reader's room, the step and the bytes left; it becomes 0 at the end,
        // which tells the reader that the body is over.
        size_t n = std::min({size, body.step, body.bytes.size() - body.offset});
        body.bytes.copy(buffer, n, body.offset);
        body.offset += n;
        return static_cast<int>(n);
    }
    // The reader keeps a pointer to this object, so the body must outlive it and stay where it is.
    BodyReader reader() { return BodyReader{{this, read}}; }
};

// Everything that nextDecodedChar yields up to the end marker.
std::string decodeAll(BodyReader &reader) {
    std::string out;
    // The result is an int, so byte 0xff arrives as a nonnegative value and stays distinct from
    // the negative end marker.
    for (int c = nextDecodedChar(reader); c >= 0; c = nextDecodedChar(reader))
        out += static_cast<char>(c);
    return out;
}

// The data of "tolviCall=X&data=" + data, decoded.
std::string decoded(const std::string &data, size_t step = CHUNK_SIZE) {
    ChunkedBody body{"tolviCall=X&data=" + data, step};
    BodyReader reader = body.reader();
    EXPECT_TRUE(parseFormBody(reader));
    return decodeAll(reader);
}

TEST(FormBody, CallName) {
    // 99 characters are the longest name accepted; the same name with one more N is refused.
    const std::string name99(99, 'N');
    const struct {
        std::string body;
        std::optional<std::string> name;
    } cases[] = {
        {"tolviCall=X&data=", "X"},
        {"tolviCall=&data=[]", ""},
        {"tolviCall=Tolvi%47etLibVersion&data=[]", "Tolvi%47etLibVersion"},
        {"tolviCall=TolviGetCpuTemp&data=%5B%5D&more=1", "TolviGetCpuTemp"},
        {"tolviCall=" + name99 + "&data=[]", name99},
        {"tolviCall=" + name99 + "N&data=[]", std::nullopt},
        {"tolviCall=&data=", std::nullopt},  // 16 bytes
        {"", std::nullopt},
        {"tolviCall=X&other=1&data=[]", std::nullopt},
        {"tolvicall=X&data=[]", std::nullopt},
        {"xtolviCall=X&data=[]", std::nullopt},
        {"tolviCall=X&dat", std::nullopt},
        {"tolviCall=XXXXXXXXXXXXXXXX", std::nullopt},
        {std::string("tolviCall=X\0Y&data=[]", 21), std::nullopt},
        {"tolviCall=" + std::string(600, 'N') + "&data=[]", std::nullopt},
    };
    for (const auto &c : cases) {
        // Reads of 5 bytes split the field names: `tolviCall=X&data=` alone takes four of them.
        ChunkedBody body{c.body, 5};
        BodyReader reader = body.reader();
        EXPECT_EQ(parseFormBody(reader), c.name) << c.body;
    }
}

TEST(FormBody, FirstChunkDataIsTheRawRestOfTheFirstRead) {
    ChunkedBody body{"tolviCall=A&data=%5B%5D" + std::string(600, ' '), 100};
    BodyReader reader = body.reader();
    ASSERT_TRUE(parseFormBody(reader));
    // The call name and the six encoded characters take 17 + 6 = 23 bytes; spaces fill the rest of
    // the chunk. The text is still encoded, and it runs to CHUNK_SIZE although a read brings at
    // most 100 bytes.
    EXPECT_EQ(firstChunkData(reader), "%5B%5D" + std::string(CHUNK_SIZE - 23, ' '));
}

TEST(FormBody, UrlDecoding) {
    // A `%` without two hex digits behind it stands for itself and takes nothing with it: in
    // `%%41` the second one still decodes to `A`, and in `%+` the plus still becomes a space.
    const std::pair<std::string, std::string> cases[] = {
        {"%5B%5d", "[]"},
        {"a+b", "a b"},
        {"%2B", "+"},
        {"%%41", "%A"},
        {"%+", "% "},
        {"%4G", "%4G"},
        {"%G4", "%G4"},
        {"%", "%"},
        {"%4", "%4"},
        {"100%", "100%"},
        {"%00", std::string(1, '\0')},
        {"%ff%FF\xff", "\xff\xff\xff"},
        {"&data=&", "&data=&"},
    };
    for (const auto &[data, expected] : cases) {
        EXPECT_EQ(decoded(data), expected) << data;
        EXPECT_EQ(decoded(data, 1), expected) << data;
    }
}

TEST(FormBody, DataAcrossReadsDecodesAsIfReadAtOnce) {
    // An escape at every position around the first and second chunk ends.
    std::string expected;
    std::string data;
    // Every three rounds add `%41+b`, five bytes that decode to `A b`; 400 rounds make 668 encoded
    // bytes and 400 decoded ones.
    for (int i = 0; i < 400; ++i) {
        data += i % 3 == 0 ? "%41" : (i % 3 == 1 ? "+" : "b");
        expected += i % 3 == 0 ? 'A' : (i % 3 == 1 ? ' ' : 'b');
    }
    for (size_t shift = 0; shift < 4; ++shift) {
        std::string pad(shift, 'p');
        for (size_t step :
             {size_t{1}, size_t{3}, size_t{7}, size_t{511}, size_t{512}, size_t{513}, size_t{4096}})
            EXPECT_EQ(decoded(pad + data, step), pad + expected) << shift << " " << step;
    }
}

TEST(FormBody, EndIsReportedOnceAndForEver) {
    ChunkedBody body{"tolviCall=X&data=ab", 512};
    BodyReader reader = body.reader();
    ASSERT_TRUE(parseFormBody(reader));
    EXPECT_EQ(decodeAll(reader), "ab");
    int reads = body.reads;
    EXPECT_EQ(nextDecodedChar(reader), -1);
    EXPECT_EQ(nextBodyByte(reader), -1);
    EXPECT_EQ(body.reads, reads);  // the source is not asked again
    // Counts raw bytes, the call name included: 17 + 2 = 19.
    EXPECT_EQ(reader.consumed, body.bytes.size());
}

TEST(FormBody, LargeBodyPassesThroughOneChunk) {
    std::string data(400 * 1024, 'x');
    ChunkedBody body{"tolviCall=X&data=" + data, 1000};
    BodyReader reader = body.reader();
    ASSERT_TRUE(parseFormBody(reader));
    size_t count = 0;
    while (nextDecodedChar(reader) >= 0) ++count;
    EXPECT_EQ(count, data.size());
    // 409,600 bytes went through, yet the reader holds no more than one chunk.
    EXPECT_LE(reader.chunkLength, CHUNK_SIZE);
}

}  // namespace
}  // namespace tolvi
