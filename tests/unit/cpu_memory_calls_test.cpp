// The CPU, memory and performance calls, through the dispatcher and the
// simulated library.
#include <string>
#include <vector>

#include "base64.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using CpuMemoryCalls = SimBoard;

// The base64 text of a 128-byte description buffer holding `text`.
std::string descriptionBase64(const std::string &text) {
    // The whole 128 bytes are encoded, zeros after the text included, because replies carry the
    // full buffer. The copy does no length check, so the text must fit; the longest one used here
    // has 127 bytes and leaves one zero at the end.
    std::vector<uint8_t> buffer(128, 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    return base64Encode(buffer);
}

// A board whose readings do not move, so that replies can be compared whole.
const char *const kSteadyBoard = R"({"memFreeSwing": 0})";

// Reads the demo board through the CPU, memory and performance getters and compares whole replies,
// so a change in the order, name or number form of a field shows up as well as a changed value.
TEST_F(CpuMemoryCalls, DemoBoardAnswersEveryCall) {
    // A result of 0 means the board was accepted. ASSERT stops the test otherwise, since the
    // replies below would then say nothing about this board. With the swing at 0, memFree stays at
    // exactly 1320.
    ASSERT_EQ(useBoard(kSteadyBoard), 0u);
    // The core speed 1.7 is held as a float and printed as a double, which gives
    // 1.7000000476837158; a plain 1.7 would not match.
    EXPECT_EQ(
        call("TolviGetCpuInfo"),
        R"({"ret":0,"outs":[{"i":"cpuInfo","v":[{"i":"cpuName","v":"Velmora VX4 quad-core ARM Cortex-A53"},{"i":"cpuCount","v":1},{"i":"cpuCoreCount","v":4},{"i":"cpuThreadCount","v":4},{"i":"cpuMaxCoreSpeed","v":1.7000000476837158},{"i":"fsbSpeed","v":400},{"i":"l1Cache","v":32},{"i":"l2Cache","v":512},{"i":"l3Cache","v":0}]}]})");
    EXPECT_EQ(call("TolviGetCpuFreq", R"([{"i": "freqType", "v": 2}])"),
              R"({"ret":0,"outs":[{"i":"frequency","v":400}]})");
    EXPECT_EQ(call("TolviGetCpuPerformance"),
              R"({"ret":0,"outs":[{"i":"performancePercentage","v":100}]})");
    EXPECT_EQ(
        call("TolviGetMemoryInfo"),
        R"({"ret":0,"outs":[{"i":"memoryInfo","v":[{"i":"memTotal","v":2048},{"i":"memFree","v":1320},{"i":"memSpeed","v":1600},{"i":"memType","v":"LPDDR4"}]}]})");
    EXPECT_EQ(call("TolviGetMemoryModuleCount"),
              R"({"ret":0,"outs":[{"i":"memoryModuleCount","v":2}]})");
    EXPECT_EQ(
        call("TolviGetMemoryModuleInfo", R"([{"i": "moduleNr", "v": 1}])"),
        R"({"ret":0,"outs":[{"i":"memoryModule","v":[{"i":"moduleSize","v":1024},{"i":"manufacturer","v":"Velmora Memory"},{"i":"partNumber","v":"VM4L-1G16-A"},{"i":"serialNumber","v":"M0A1-000118"}]}]})");
    // The mask has one bit for each state: 15 is binary 1111, so states 0 to 3 exist. State 3,
    // described below, is therefore the highest one.
    EXPECT_EQ(call("TolviPerformanceStateCaps"), R"({"ret":0,"outs":[{"i":"statesMask","v":15}]})");
    EXPECT_EQ(call("TolviGetPerformanceState"), R"({"ret":0,"outs":[{"i":"state","v":0}]})");
    EXPECT_EQ(call("TolviGetPerformanceStateDescription", R"([{"i": "state", "v": 3}])"),
              R"({"ret":0,"outs":[{"i":"description","v":")" +
                  descriptionBase64("P3: 400 MHz, lowest power") + R"("}]})");
    // The trace shows the arguments in the order the library got them, with "out" standing in the
    // place of an output parameter. The state comes before the description buffer.
    EXPECT_EQ(lastArgs("TolviGetPerformanceStateDescription"), R"([0,3,"out"])");
    EXPECT_EQ(lastArgs("TolviGetCpuInfo"), R"([0,"out"])");
}

// Writes go through the setters and are read back through the getters on the same board, so the
// steps depend on their order: the 50 percent set first is still expected after the refused values
// further down.
TEST_F(CpuMemoryCalls, SettersChangeWhatTheGettersRead) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviSetCpuPerformance", R"([{"i": "performancePercentage", "v": 50}])"),
              R"({"ret":0,"outs":[]})");
    EXPECT_EQ(call("TolviGetCpuPerformance"),
              R"({"ret":0,"outs":[{"i":"performancePercentage","v":50}]})");
    // The core clock (type 0) follows the percentage; the others stay.
    EXPECT_EQ(call("TolviGetCpuFreq", R"([{"i": "freqType", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"frequency","v":850}]})");
    // Type 0 read 850 above, which is 50 percent of 1700, while type 1 keeps its 1700. The
    // percentage must not be applied to both.
    EXPECT_EQ(call("TolviGetCpuFreq", R"([{"i": "freqType", "v": 1}])"),
              R"({"ret":0,"outs":[{"i":"frequency","v":1700}]})");
    EXPECT_EQ(call("TolviSetPerformanceState", R"([{"i": "state", "v": 2}])"),
              R"({"ret":0,"outs":[]})");
    EXPECT_EQ(call("TolviGetPerformanceState"), R"({"ret":0,"outs":[{"i":"state","v":2}]})");

    // Values the simulated board refuses leave it as it was.
    EXPECT_EQ(call("TolviSetCpuPerformance", R"([{"i": "performancePercentage", "v": 101}])"),
              R"({"ret":65539,"outs":[]})");
    // 101 fits in a signed byte and is refused as above 100. 200 does not fit and arrives as 200 -
    // 256 = -56, so this line covers the lower end of the range instead.
    EXPECT_EQ(call("TolviSetCpuPerformance", R"([{"i": "performancePercentage", "v": 200}])"),
              R"({"ret":65539,"outs":[]})");
    EXPECT_EQ(call("TolviGetCpuPerformance"),
              R"({"ret":0,"outs":[{"i":"performancePercentage","v":50}]})");
    // State 4 is one past the demo board's last state, 3. A state that does not exist gets 65538,
    // while a percentage out of range got 65539 above.
    EXPECT_EQ(call("TolviSetPerformanceState", R"([{"i": "state", "v": 4}])"),
              R"({"ret":65538,"outs":[]})");
    // The state set before the refused call is still 2, so a refusal must not store anything.
    EXPECT_EQ(call("TolviGetPerformanceState"), R"({"ret":0,"outs":[{"i":"state","v":2}]})");
}

TEST_F(CpuMemoryCalls, IndexesWithoutADeviceAnswerNoDevice) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // The demo board has two modules, numbered 0 and 1, so 2 is the first number past the end and
    // -1 the first below the start. A failed getter answers with an empty "outs" list, not with a
    // zeroed record.
    for (const char *data : {R"([{"i": "moduleNr", "v": 2}])", R"([{"i": "moduleNr", "v": -1}])"})
        EXPECT_EQ(call("TolviGetMemoryModuleInfo", data), R"({"ret":65538,"outs":[]})") << data;
    EXPECT_EQ(call("TolviGetCpuFreq", R"([{"i": "freqType", "v": 4}])"),
              R"({"ret":65538,"outs":[]})");
    // 31 is the highest bit number of a 32-bit mask, and its bit is not set in the demo mask of
    // 15.
    EXPECT_EQ(call("TolviGetPerformanceStateDescription", R"([{"i": "state", "v": 31}])"),
              R"({"ret":65538,"outs":[]})");
}

// The free memory may differ from one read to the next, so the test checks a range and not a whole
// reply.
TEST_F(CpuMemoryCalls, FreeMemoryDriftsWithinItsSwing) {
    // The swing goes both ways from 990: the lower bound is 990 - 50 = 940, while 990 + 50 = 1040
    // would pass the total and is held at 1000. Having memFree this close to memTotal is what
    // brings the upper limit into play.
    ASSERT_EQ(useBoard(R"({"memoryInfo": {"memTotal": 1000, "memFree": 990}, "memFreeSwing": 50})"),
              0u);
    for (int i = 0; i < 3; i++) {
        std::string reply = call("TolviGetMemoryInfo");
        size_t at = reply.find(R"({"i":"memFree","v":)");
        // This has to stop the test when the key is missing: adding 19 to npos would wrap around
        // to 18, and the number would be read from an unrelated place.
        ASSERT_NE(at, std::string::npos) << reply;
        // 19 is the length of the key text searched for above, so the substring starts at the
        // first digit. stoi stops at the closing brace.
        int free = std::stoi(reply.substr(at + 19));
        EXPECT_GE(free, 940) << reply;
        EXPECT_LE(free, 1000) << reply;  // never above the total
    }
}

// What the library received, from the trace: each parameter's narrowing.
using CpuMemoryNarrowing = NarrowedCall;

// The arguments are compared as traced at the library, after the dispatcher's conversion, so the
// test does not depend on whether the board accepts the value.
TEST_P(CpuMemoryNarrowing, LibraryReceivesTheLowBits) {
    expectArgs();
}

// Each case gives a call, its parameters and the traced arguments. moduleNr, performancePercentage
// and freqType keep their low 8 bits, read as signed: 258 is 256 + 2 and gives 2, 255 gives -1,
// 300 - 256 gives 44, and -129 wraps to 127. The state keeps its low 32 bits, read as unsigned:
// 4294967297 is 2^32 + 1 and gives 1, and -1 gives 4294967295. Values too large for the type are
// thus cut, not refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuMemoryNarrowing,
    ::testing::Values(
        NarrowCase{"TolviGetMemoryModuleInfo", R"([{"i": "moduleNr", "v": 258}])",
                   R"([0,2,"out"])"},
        NarrowCase{"TolviGetMemoryModuleInfo", R"([{"i": "moduleNr", "v": 255}])",
                   R"([0,-1,"out"])"},
        NarrowCase{"TolviSetCpuPerformance", R"([{"i": "performancePercentage", "v": 100}])",
                   "[0,100]"},
        NarrowCase{"TolviSetCpuPerformance", R"([{"i": "performancePercentage", "v": 200}])",
                   "[0,-56]"},
        NarrowCase{"TolviSetCpuPerformance", R"([{"i": "performancePercentage", "v": 256}])",
                   "[0,0]"},
        NarrowCase{"TolviGetCpuFreq", R"([{"i": "freqType", "v": 300}])", R"([0,44,"out"])"},
        NarrowCase{"TolviGetCpuFreq", R"([{"i": "freqType", "v": -129}])", R"([0,127,"out"])"},
        NarrowCase{"TolviSetPerformanceState", R"([{"i": "state", "v": 4294967297}])", "[0,1]"},
        NarrowCase{"TolviSetPerformanceState", R"([{"i": "state", "v": -1}])", "[0,4294967295]"},
        NarrowCase{"TolviGetPerformanceStateDescription", R"([{"i": "state", "v": 4294967298}])",
                   R"([0,2,"out"])"}));

TEST_F(CpuMemoryCalls, BadParametersNeverReachTheLibrary) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // These lists have the right number of entries but a bad entry: a key in the wrong case or
    // with another name, a string, a real or null where an integer is needed, no "v" at all, and
    // an array in place of an object. Even 1.0 is refused, as a real is not taken for an integer.
    const std::pair<const char *, const char *> cases[] = {
        {"TolviGetCpuFreq", R"([{"i": "freqtype", "v": 1}])"},
        {"TolviGetCpuFreq", R"([{"i": "freqType", "v": "1"}])"},
        {"TolviGetCpuFreq", R"([{"i": "freqType", "v": 1.0}])"},
        {"TolviSetCpuPerformance", R"([{"i": "percentage", "v": 50}])"},
        {"TolviGetMemoryModuleInfo", R"([{"i": "moduleNr", "v": null}])"},
        {"TolviSetPerformanceState", R"([{"i": "state"}])"},
        {"TolviGetPerformanceStateDescription", R"([["state", 1]])"},
    };
    for (const auto &[name, data] : cases)
        EXPECT_EQ(call(name, data), R"({"ret":65543,"outs":[]})") << name << " " << data;
    // A wrong number of parameters is answered with an error object that has no "ret", unlike the
    // bad entries above. The spelling of the message is part of the expected reply and must match
    // the service letter for letter.
    EXPECT_EQ(call("TolviGetCpuInfo", R"([{"i": "x", "v": 1}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    // An empty list for a call that needs a parameter has its own message, apart from the wrong
    // count. The 1 under "params type" goes with an array.
    EXPECT_EQ(call("TolviSetPerformanceState", "[]"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})");
    // The first entry is good by itself, so the extra second one is what gets this refused.
    EXPECT_EQ(call("TolviGetCpuFreq", R"([{"i": "freqType", "v": 1}, {"i": "x", "v": 2}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":1}})");
    // This must stand before the loop below, whose calls do reach the library and would fill the
    // trace.
    EXPECT_TRUE(trace().empty());
    // A call without parameters takes an empty array and an empty object alike.
    for (const char *data : {"[]", "{}"})
        EXPECT_EQ(call("TolviGetMemoryModuleCount", data),
                  R"({"ret":0,"outs":[{"i":"memoryModuleCount","v":2}]})")
            << data;
}

// Statuses and values as a real board's library might give them.
using CpuMemoryInjected = InjectedCall;

// The injected answer takes the place of the simulated board's own, so statuses and values can be
// tried that the board would not give.
TEST_P(CpuMemoryInjected, ReportsWhatTheLibraryReturned) {
    expectReply();
}

// Each case gives the injected answer, the call, its parameters and the expected reply. Output
// values are reported with statuses 0 and 16, and dropped with 3, 5 and -1. The type of the output
// decides how a value reads: 255 as a percentage is a signed byte and gives -1, 4294967295 as a
// module count is signed and gives -1, but as a mask or a state it is unsigned and stays. The
// status is signed too, so 4294967295 is reported as -1. In the last case partNumber is left out
// of the record while the fields after it stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuMemoryInjected,
    ::testing::Values(
        InjectedCase{R"("TolviGetCpuPerformance": {"out": [255]})", "TolviGetCpuPerformance", "[]",
                     R"({"ret":0,"outs":[{"i":"performancePercentage","v":-1}]})"},
        InjectedCase{R"("TolviPerformanceStateCaps": {"out": [4294967295]})",
                     "TolviPerformanceStateCaps", "[]",
                     R"({"ret":0,"outs":[{"i":"statesMask","v":4294967295}]})"},
        InjectedCase{R"("TolviGetPerformanceState": {"status": 16, "out": [-1]})",
                     "TolviGetPerformanceState", "[]",
                     R"({"ret":16,"outs":[{"i":"state","v":4294967295}]})"},
        InjectedCase{R"("TolviGetMemoryModuleCount": {"out": [4294967295]})",
                     "TolviGetMemoryModuleCount", "[]",
                     R"({"ret":0,"outs":[{"i":"memoryModuleCount","v":-1}]})"},
        InjectedCase{R"("TolviGetCpuFreq": {"status": 16, "out": [-5]})", "TolviGetCpuFreq",
                     R"([{"i": "freqType", "v": 9}])",
                     R"({"ret":16,"outs":[{"i":"frequency","v":-5}]})"},
        // A failure status: nothing is read, whatever the library wrote.
        InjectedCase{R"("TolviGetCpuFreq": {"status": 3, "out": [1200]})", "TolviGetCpuFreq",
                     R"([{"i": "freqType", "v": 0}])", R"({"ret":3,"outs":[]})"},
        InjectedCase{R"("TolviGetCpuInfo": {"status": 4294967295})", "TolviGetCpuInfo", "[]",
                     R"({"ret":-1,"outs":[]})"},
        InjectedCase{R"("TolviGetPerformanceStateDescription": {"status": 5, "out": ["SGk="]})",
                     "TolviGetPerformanceStateDescription", R"([{"i": "state", "v": 0}])",
                     R"({"ret":5,"outs":[]})"},
        // Setters report nothing, whatever the status.
        InjectedCase{R"("TolviSetCpuPerformance": {"status": 16})", "TolviSetCpuPerformance",
                     R"([{"i": "performancePercentage", "v": 1}])", R"({"ret":16,"outs":[]})"},
        InjectedCase{R"("TolviSetPerformanceState": {"status": 0})", "TolviSetPerformanceState",
                     R"([{"i": "state", "v": 1}])", R"({"ret":0,"outs":[]})"},
        // Records for status 16, field by field in their order.
        InjectedCase{
            R"("TolviGetMemoryInfo": {"status": 16, "out": [{"memTotal": -1, "memFree": 0, "memSpeed": 7, "memType": ""}]})",
            "TolviGetMemoryInfo", "[]",
            R"({"ret":16,"outs":[{"i":"memoryInfo","v":[{"i":"memTotal","v":-1},{"i":"memFree","v":0},{"i":"memSpeed","v":7},{"i":"memType","v":""}]}]})"},
        InjectedCase{
            R"("TolviGetMemoryModuleInfo": {"out": [{"moduleSize": 8, "manufacturer": "A", "partNumber": {"base64": "//4="}, "serialNumber": "S"}]})",
            "TolviGetMemoryModuleInfo", R"([{"i": "moduleNr", "v": 0}])",
            R"({"ret":0,"outs":[{"i":"memoryModule","v":[{"i":"moduleSize","v":8},{"i":"manufacturer","v":"A"},{"i":"serialNumber","v":"S"}]}]})"}));

TEST_F(CpuMemoryCalls, MaxCoreSpeedIsARealWidenedFromFloat) {
    // 2.5 has an exact float form and comes back unchanged. 1.7 and 0.1 have none, so the digits
    // of the nearest float appear once it is widened to double.
    const std::pair<const char *, const char *> cases[] = {
        {"2.5", "2.5"},
        {"2", "2.0"},  // a whole number is still a real
        {"1.7", "1.7000000476837158"},
        {"0.1", "0.10000000149011612"},
    };
    for (const auto &[given, reported] : cases) {
        // The raw text must become a std::string first, since two character pointers cannot be
        // added. The given number is pasted in as JSON text, so "2" reaches the board as an
        // integer and not as a real.
        ASSERT_EQ(useBoard(std::string(
                               R"({"inject": {"TolviGetCpuInfo": {"out": [{"cpuMaxCoreSpeed": )") +
                           given + "}]}}}"),
                  0u);
        std::string reply = call("TolviGetCpuInfo");
        // The closing brace is part of the text searched for, so the number must end there:
        // without it, 2.5 would also be found at the start of 2.51.
        EXPECT_NE(reply.find(std::string(R"({"i":"cpuMaxCoreSpeed","v":)") + reported + "}"),
                  std::string::npos)
            << given << ": " << reply;
    }
}

TEST_F(CpuMemoryCalls, DescriptionReportsAll128Bytes) {
    // Ten characters and their zero byte: the service zeroed the rest.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviGetPerformanceStateDescription": {"status": 16,
                           "out": ["MDEyMzQ1Njc4OQA="]}}})"),
              0u);
    // The demo board has no state 7, but the injected answer is reported all the same. Status 16
    // lets the description through.
    std::string reply = call("TolviGetPerformanceStateDescription", R"([{"i": "state", "v": 7}])");
    std::string expected = descriptionBase64("0123456789");
    // 128 bytes make 42 groups of three with two bytes left over. That is 43 groups of four
    // characters, 172 in all, and the last group is padded with one '='.
    EXPECT_EQ(expected.size(), 172u);
    EXPECT_EQ(expected.back(), '=');
    EXPECT_EQ(reply, R"({"ret":16,"outs":[{"i":"description","v":")" + expected + R"("}]})");

    // A description that fills the buffer up to its last byte.
    std::string longest(127, 'd');
    // 127 characters and a zero byte make exactly 128, so this is the longest description a board
    // may have; the test of bad members shows that 128 is refused.
    ASSERT_EQ(useBoard(R"({"performanceStates": [")" + longest + R"("]})"), 0u);
    EXPECT_EQ(
        call("TolviGetPerformanceStateDescription", R"([{"i": "state", "v": 0}])"),
        R"({"ret":0,"outs":[{"i":"description","v":")" + descriptionBase64(longest) + R"("}]})");
}

TEST_F(CpuMemoryCalls, BoardFileDescribesTheProcessorAndItsStates) {
    // The place in performanceStates is the state's number, and null marks a state that does not
    // exist: here 1 and 3 exist, 0 and 2 do not.
    ASSERT_EQ(useBoard(R"({
        "cpuInfo": {"cpuName": "Dual test core", "cpuCoreCount": 2, "cpuMaxCoreSpeed": 1.0},
        "cpuFrequencies": [1000], "cpuPerformance": 40,
        "memoryModules": [],
        "performanceStates": [null, "low", null, "high"], "performanceState": 3})"),
              0u);
    std::string info = call("TolviGetCpuInfo");
    EXPECT_NE(
        info.find(
            R"({"i":"cpuName","v":"Dual test core"},{"i":"cpuCount","v":1},{"i":"cpuCoreCount","v":2})"),
        std::string::npos)
        << info;
    // The performance of 40 percent applies from the start: 1000 * 40 / 100 = 400. The list has
    // one entry, so type 1 below has no clock behind it.
    EXPECT_EQ(call("TolviGetCpuFreq", R"([{"i": "freqType", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"frequency","v":400}]})");
    EXPECT_EQ(call("TolviGetCpuFreq", R"([{"i": "freqType", "v": 1}])"),
              R"({"ret":65538,"outs":[]})");
    // An empty list means no modules; it does not fall back to the two of the demo board.
    EXPECT_EQ(call("TolviGetMemoryModuleCount"),
              R"({"ret":0,"outs":[{"i":"memoryModuleCount","v":0}]})");
    // States 1 and 3 set bits 2 and 8, which makes 10.
    EXPECT_EQ(call("TolviPerformanceStateCaps"), R"({"ret":0,"outs":[{"i":"statesMask","v":10}]})");
    EXPECT_EQ(call("TolviGetPerformanceState"), R"({"ret":0,"outs":[{"i":"state","v":3}]})");
    // State 2 lies below the highest state but is null in the list, so a check against the highest
    // number alone would wrongly accept it.
    EXPECT_EQ(call("TolviSetPerformanceState", R"([{"i": "state", "v": 2}])"),
              R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviSetPerformanceState", R"([{"i": "state", "v": 1}])"),
              R"({"ret":0,"outs":[]})");
    EXPECT_EQ(
        call("TolviGetPerformanceStateDescription", R"([{"i": "state", "v": 1}])"),
        R"({"ret":0,"outs":[{"i":"description","v":")" + descriptionBase64("low") + R"("}]})");
}

TEST_F(CpuMemoryCalls, BadBoardMembersSayWhere) {
    // A message names the path to the bad member, with the place in a list counted from 0. A
    // description of 128 bytes is one too many because the buffer must also hold a zero byte. In
    // the case with performanceState 1, that entry is in the list but null, so it counts as no
    // state.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"cpuInfo": {"cpuCount": "one"}})", "cpuInfo.cpuCount: expected a number"},
        {R"({"cpuFrequencies": [1700, -1]})", "cpuFrequencies[1]: expected an integer"},
        {R"({"cpuPerformance": 101})", "cpuPerformance: expected an integer from 0 to 100"},
        {R"({"memoryModules": [{}, 5]})", "memoryModules[1]: expected an object"},
        {R"({"performanceStates": ["a", 3]})", "performanceStates[1]: expected a string or null"},
        {R"({"performanceStates": [")" + std::string(128, 'x') + R"("]})",
         "performanceStates[0]: a description holds at most 127 bytes"},
        {R"({"performanceStates": ["a", null], "performanceState": 1})",
         "performanceState: names no state"},
        {R"({"memFreeSwing": -3})", "memFreeSwing: expected an integer from 0"},
    };
    for (const auto &[board, message] : cases) {
        std::string said = refusalOf(board);
        // A search and not a full comparison, so the refusal may have more text around the
        // message.
        EXPECT_NE(said.find(message), std::string::npos) << board << " said: " << said;
    }
}

}  // namespace
}  // namespace tolvi::test
