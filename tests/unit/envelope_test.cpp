// The call envelope: parameter count, the accessors with their one flag, the
// narrowing of integers, and what becomes of the library's status.
#include "envelope.h"

#include <string>

#include "call_shapes.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

// JSON_DECODE_ANY lets a bare value such as 3 or null be a whole document, which the type checks
// below rely on. Malformed text gives an empty JsonPtr and the error details are dropped, so a
// typo in a test's JSON shows up as a failed expectation and not as a parse message.
JsonPtr parse(const std::string &text) {
    json_error_t error;
    return JsonPtr(json_loads(text.c_str(), JSON_DECODE_ANY, &error));
}

// Gives the verdict of checkParamCount as compact JSON text. An accepted list comes out as "null",
// a refused one as the error object, so the tests compare wording and member order too.
std::string countCheck(const std::string &data, size_t expected) {
    JsonPtr value = parse(data);
    return compact(checkParamCount(value.get(), expected).get());
}

// The "params type" numbers are Jansson's json_type values: object 0, array 1, string 2, integer
// 3, real 4, true 5, false 6, null 7. An empty array gets this error as well when something was
// expected, although its type is right.
TEST(ParamCount, ErrorObjects) {
    EXPECT_EQ(countCheck("[]", 1),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})");
    EXPECT_EQ(countCheck("{}", 1),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":0}})");
    EXPECT_EQ(countCheck("\"x\"", 2),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":2}})");
    EXPECT_EQ(countCheck("3", 1),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":3}})");
    EXPECT_EQ(countCheck("3.5", 1),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":4}})");
    EXPECT_EQ(countCheck("true", 1),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":5}})");
    EXPECT_EQ(countCheck("false", 1),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":6}})");
    EXPECT_EQ(countCheck("null", 1),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":7}})");
    // A filled array of the wrong length gets the other error, which names the expected count and
    // not the one found.
    EXPECT_EQ(countCheck("[1,2,3]", 2),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":2}})");
    EXPECT_EQ(countCheck("[1]", 0),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    // With nothing expected, an empty array and an empty object both pass. The same two texts are
    // refused above, where one parameter was expected.
    EXPECT_EQ(countCheck("[]", 0), "null");
    EXPECT_EQ(countCheck("{}", 0), "null");
    EXPECT_EQ(countCheck("[1,2]", 2), "null");
}

// The text in data is a whole parameter list. accepted says whether its entry 0 can be read as the
// integer "moduleNr".
struct AccessorCase {
    const char *data;
    bool accepted;
};

class IntAccessor : public ::testing::TestWithParam<AccessorCase> {};

TEST_P(IntAccessor, AcceptsOnlyItsOwnEntry) {
    JsonPtr data = parse(GetParam().data);
    bool bad = false;
    int64_t value = getIntParam(data.get(), 0, "moduleNr", bad);
    EXPECT_EQ(!bad, GetParam().accepted);
    // A refused entry must yield 0 as well as raise the flag, so no half-read value leaks out.
    EXPECT_EQ(value, GetParam().accepted ? 7 : 0);
}

// Extra members and member order do not matter, but the name is matched exactly, including case
// and spaces. 7.0 and 7e0 are refused although they equal 7, because Jansson parses both as reals.
// In the last row the entry itself stands where the array should be.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntAccessor,
    ::testing::Values(AccessorCase{R"([{"i": "moduleNr", "v": 7}])", true},
                      AccessorCase{R"([{"i": "moduleNr", "v": 7, "x": true}])", true},
                      AccessorCase{R"([{"v": 7, "i": "moduleNr"}])", true},
                      AccessorCase{R"([{"i": "ModuleNr", "v": 7}])", false},
                      AccessorCase{R"([{"i": "moduleNr "," v": 7}])", false},
                      AccessorCase{R"([{"v": 7}])", false},
                      AccessorCase{R"([{"i": "moduleNr"}])", false},
                      AccessorCase{R"([{"i": "moduleNr", "v": "7"}])", false},
                      AccessorCase{R"([{"i": "moduleNr", "v": 7.0}])", false},
                      AccessorCase{R"([{"i": "moduleNr", "v": 7e0}])", false},
                      AccessorCase{R"([{"i": "moduleNr", "v": true}])", false},
                      AccessorCase{R"([{"i": "moduleNr", "v": null}])", false},
                      AccessorCase{R"([{"i": 5, "v": 7}])", false}, AccessorCase{R"([7])", false},
                      AccessorCase{R"([])", false},
                      AccessorCase{R"({"i": "moduleNr", "v": 7})", false}));

TEST(StringAccessors, TypesAndTheStickyFlag) {
    JsonPtr data =
        parse(R"([{"i": "a", "v": "text"}, {"i": "b", "v": 5}, {"i": "c", "v": null}, 4])");
    bool bad = false;
    EXPECT_EQ(getStringParam(data.get(), 0, "a", bad).value_or("none"), "text");
    EXPECT_FALSE(bad);
    // Entry 1 has the right name but holds the number 5, so the result is an empty optional and
    // the flag goes up.
    EXPECT_FALSE(getStringParam(data.get(), 1, "b", bad));
    EXPECT_TRUE(bad);
    // Once set, the flag stays set even when later parameters are fine.
    EXPECT_EQ(getStringParam(data.get(), 0, "a", bad).value_or("none"), "text");
    EXPECT_TRUE(bad);

    // The flag must be lowered by hand here, or the next check would pass on the value left over
    // from above.
    bad = false;
    uint8_t buffer[2] = {9, 9};
    getBinaryParam(data.get(), 0, "a", buffer, bad);  // "text" decodes to 3 bytes
    EXPECT_TRUE(bad);

    // The null test looks at "v" alone.
    EXPECT_FALSE(isNullParam(data.get(), 0));
    // Entry 2 holds a null. Entry 3 is the bare number 4 and index 9 is past the end, and both
    // count as not null instead of failing.
    EXPECT_TRUE(isNullParam(data.get(), 2));
    EXPECT_FALSE(isNullParam(data.get(), 3));
    EXPECT_FALSE(isNullParam(data.get(), 9));
    JsonPtr anyName = parse(R"([{"i": "whatever", "v": null}])");
    EXPECT_TRUE(isNullParam(anyName.get(), 0));
}

// "QUI" is base64 without padding: three characters carry 18 bits, which make the two bytes 'A'
// and 'B' with two bits left over. The 9s show which bytes of the larger buffer were not written.
TEST(BinaryAccessor, DecodesIntoTheStartAndKeepsTheRest) {
    JsonPtr data = parse(R"([{"i": "data", "v": "QUI"}])");
    bool bad = false;
    uint8_t buffer[4] = {9, 9, 9, 9};
    getBinaryParam(data.get(), 0, "data", buffer, bad);
    EXPECT_FALSE(bad);
    EXPECT_EQ(buffer[0], 'A');
    EXPECT_EQ(buffer[1], 'B');
    EXPECT_EQ(buffer[2], 9);
    // Two decoded bytes do not fit into one, so the flag is raised. The flag was still false
    // before this call, so the change comes from the size.
    uint8_t one[1];
    getBinaryParam(data.get(), 0, "data", one, bad);
    EXPECT_TRUE(bad);
}

// Rows of the test's own over setters of the simulated library: the trace
// shows each narrowing as the library received it.
constexpr CallRow kNarrowS32 =
    TOLVI_CALL(TolviSetFanModeManualRpm, param<int32_t>("fanNr"), param<int32_t>("targetRpm"));
constexpr CallRow kNarrowU8 = TOLVI_CALL(TolviSetCpuFanSpeed, param<uint8_t>("pwm"));
constexpr CallRow kNarrowS8 = TOLVI_CALL(TolviSetCpuPerformance, param<int8_t>("percentage"));
constexpr CallRow kNarrowU16 =
    TOLVI_CALL(TolviSmbusWriteWord, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("command"), param<uint16_t>("word"));

// The rows are constexpr objects at namespace scope, so the pointers stay valid for as long as the
// test parameters do. args is the full traced argument list, with a leading 0 that comes from none
// of the entries in data.
struct RowNarrowCase {
    const CallRow *row;
    std::string data;
    std::string args;
};

// SimBoard already brings the test base class, so the parameter comes in through
// WithParamInterface. The TEST_F tests below share this fixture but have no parameter, so they
// must not call GetParam.
class Narrowing : public SimBoard, public ::testing::WithParamInterface<RowNarrowCase> {};

// Each integer is cut to the width of its param type. For example 300 is 256 + 44 and arrives as
// 44 in eight unsigned bits, 200 becomes 200 - 256 = -56 in eight signed bits, and 65537 leaves 1
// in sixteen.
TEST_P(Narrowing, PassesTheLowBits) {
    ASSERT_EQ(useBoard("{}"), 0u);
    JsonPtr data = parse(GetParam().data);
    runCall(*GetParam().row, data.get());
    EXPECT_EQ(lastArgs(GetParam().row->name), GetParam().args);
}

// The value is pasted in as raw JSON and nothing is escaped, so a string value would have to bring
// its own quotes.
std::string entry(const char *name, const char *value) {
    return std::string(R"({"i": ")") + name + R"(", "v": )" + value + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Narrowing,
    ::testing::Values(RowNarrowCase{&kNarrowS32,
                                    "[" + entry("fanNr", "4294967295") + "," +
                                        entry("targetRpm", "4294967297") + "]",
                                    "[0,-1,1]"},
                      RowNarrowCase{&kNarrowS32,
                                    "[" + entry("fanNr", "-9223372036854775808") + "," +
                                        entry("targetRpm", "2147483648") + "]",
                                    "[0,0,-2147483648]"},
                      RowNarrowCase{&kNarrowU8, "[" + entry("pwm", "300") + "]", "[0,44]"},
                      RowNarrowCase{&kNarrowU8, "[" + entry("pwm", "-1") + "]", "[0,255]"},
                      RowNarrowCase{&kNarrowS8, "[" + entry("percentage", "200") + "]", "[0,-56]"},
                      RowNarrowCase{&kNarrowS8, "[" + entry("percentage", "256") + "]", "[0,0]"},
                      RowNarrowCase{&kNarrowU16,
                                    "[" + entry("smbusNr", "256") + "," +
                                        entry("smbusAddress", "511") + "," + entry("command", "7") +
                                        "," + entry("word", "65537") + "]",
                                    "[0,0,255,7,1]"}));

TEST_F(Narrowing, BadParameterStopsBeforeTheLibrary) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // Swapped entries: both are read, neither is at its own position.
    JsonPtr swapped = parse("[" + entry("targetRpm", "1") + "," + entry("fanNr", "2") + "]");
    EXPECT_EQ(compact(runCall(kNarrowS32, swapped.get()).get()), R"({"ret":65543,"outs":[]})");
    // These entries are not even objects, yet the reply is about the count: the length is checked
    // before any entry is read.
    JsonPtr three = parse("[1,2,3]");
    EXPECT_EQ(compact(runCall(kNarrowS32, three.get()).get()),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":2}})");
    EXPECT_TRUE(trace().empty());
}

TEST_F(Narrowing, LibraryStatusPassesAsSigned32Bits) {
    // From 2147483648 on, the top bit is set and the reply turns negative: that status reads as
    // -2147483648, and 4294967295 reads as -1. Each round loads a new board with its own injected
    // status.
    for (const char *status : {"5", "2147483648", "4294967295"}) {
        ASSERT_EQ(useBoard(std::string(R"({"inject": {"TolviSetCpuFanSpeed": {"status": )") +
                           status + "}}}"),
                  0u);
        JsonPtr data = parse("[" + entry("pwm", "1") + "]");
        std::string expected = std::string(R"({"ret":)") +
                               std::to_string(static_cast<int32_t>(std::stoul(status))) +
                               R"(,"outs":[]})";
        EXPECT_EQ(compact(runCall(kNarrowU8, data.get()).get()), expected);
    }
}

}  // namespace
}  // namespace tolvi::test
