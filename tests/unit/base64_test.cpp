// Base64 both ways: lenient padding, strict alphabet, exact capacity.
#include "base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envelope.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

struct DecodeCase {
    std::string text;
    int status;
    std::string bytes;  // what stands in the destination afterwards
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, DecodesWithinCapacity) {
    const DecodeCase &c = GetParam();
    // The 0xEE filling makes a zero written by the decoder stand out from a byte it left alone.
    std::vector<uint8_t> dest(16, 0xEE);
    size_t decoded = 99;
    EXPECT_EQ(base64Decode(dest, c.text, &decoded), c.status);
    if (c.status == 0) {
        EXPECT_EQ(std::string(dest.begin(), dest.begin() + decoded), c.bytes);
        EXPECT_EQ(decoded, base64DecodedSize(c.text));
    }
    if (c.bytes.empty()) {
        EXPECT_EQ(dest[0], 0);
    }  // an empty text leaves an empty text
}

// Three characters carry 18 bits, so "QUI" gives two bytes and drops the rest; a lone "Q" has 6
// bits and gives none, yet succeeds. Decoding ends at the first "=", which is why "!!!" after it
// passes. The explicit length 4 keeps the NUL inside the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(DecodeCase{"QUJD", 0, "ABC"}, DecodeCase{"QUI=", 0, "AB"},
                      DecodeCase{"QUI", 0, "AB"}, DecodeCase{"QQ", 0, "A"}, DecodeCase{"Q", 0, ""},
                      DecodeCase{"QUJDRA", 0, "ABCD"}, DecodeCase{"QUI=!!!", 0, "AB"},
                      DecodeCase{"", 0, ""}, DecodeCase{"QU JD", -1, ""},
                      DecodeCase{"QUJD\n", -1, "ABC"}, DecodeCase{"QU-_", -1, ""},
                      DecodeCase{std::string("QU\0D", 4), -1, ""}));

TEST(Base64Capacity, FillsExactlyAndFailsOneByteShort) {
    std::vector<uint8_t> three(3), two(2);
    EXPECT_EQ(base64Decode(three, "QUJD"), 0);
    EXPECT_EQ(std::string(three.begin(), three.end()), "ABC");
    EXPECT_EQ(base64Decode(two, "QUJD"), -1);
    // Earlier groups stay written when a later one does not fit.
    std::vector<uint8_t> four(4, 0xEE);
    // Six bytes are due and four fit: the group "ABC" is written, the group "DEF" is refused.
    EXPECT_EQ(base64Decode(four, "QUJDREVG"), -1);
    EXPECT_EQ(std::string(four.begin(), four.begin() + 3), "ABC");
    // With no room at all an empty text still succeeds, and the count pointer may be null.
    EXPECT_EQ(base64Decode(std::span<uint8_t>(), "", nullptr), 0);
}

TEST(Base64Encode, PadsAlways) {
    auto encode = [](const std::string &s) {
        return base64Encode({reinterpret_cast<const uint8_t *>(s.data()), s.size()});
    };
    EXPECT_EQ(encode("ABC"), "QUJD");
    EXPECT_EQ(encode("AB"), "QUI=");
    EXPECT_EQ(encode("A"), "QQ==");
    // 128 bytes are 42 full groups and two bytes over: 43 groups of 4 characters, 172 in all, with
    // a single "=".
    std::string text = encode(std::string(128, '\xff'));
    EXPECT_EQ(text.size(), 172u);
    EXPECT_TRUE(text.ends_with("8=") && !text.ends_with("=="));
    EXPECT_EQ(compact(binaryToJson(reinterpret_cast<const uint8_t *>("AB"), 2).get()), "\"QUI=\"");
    // No bytes or no pointer becomes JSON null, not an empty string.
    EXPECT_EQ(compact(binaryToJson(reinterpret_cast<const uint8_t *>("AB"), 0).get()), "null");
    EXPECT_EQ(compact(binaryToJson(nullptr, 5).get()), "null");
}

TEST(Base64RoundTrip, EveryByteValueAndLength) {
    for (size_t n = 0; n < 70; n++) {
        std::vector<uint8_t> bytes(n);
        // The cast keeps the low 8 bits: i = 10 and n = 20 give 390, stored as 134. Lengths 0 to
        // 69 pass through each kind of padding.
        for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(i * 37 + n);
        // The destination has exactly n bytes, so each round also decodes at full capacity.
        std::vector<uint8_t> back(n);
        size_t decoded = 0;
        ASSERT_EQ(base64Decode(back, base64Encode(bytes), &decoded), 0) << n;
        EXPECT_EQ(decoded, n);
        EXPECT_EQ(back, bytes);
    }
}

}  // namespace
}  // namespace tolvi::test
