// The board information calls, through the dispatcher and the simulated
// library.
#include <string>

#include "base64.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using BoardInfoCalls = SimBoard;

TEST_F(BoardInfoCalls, DemoBoardAnswersEveryCall) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(
        call("TolviGetLibVersion"),
        R"({"ret":0,"outs":[{"i":"libVersion","v":[{"i":"TolviVersionText","v":"TOLVIce simulator 1.0.0"},{"i":"TolviVersion","v":65536}]}]})");
    EXPECT_EQ(
        call("TolviGetBoardInfo"),
        R"({"ret":0,"outs":[{"i":"boardInfo","v":[{"i":"boardManufacturer","v":"Velmora"},{"i":"boardName","v":"TOLVI demo board"},{"i":"boardVersion","v":"1.2"},{"i":"boardSerialNumber","v":"VLM-DEMO-000117"},{"i":"biosVersion","v":"2.4.1"},{"i":"biosDate","v":"2026-03-18"}]}]})");
    EXPECT_EQ(call("TolviGetBootCounter"), R"({"ret":0,"outs":[{"i":"bootCount","v":17}]})");
    // The three calls belong together: the status starts at 1, the reset clears it, and the second
    // reading shows that the simulated library keeps the change between calls.
    EXPECT_EQ(call("TolviGetIntruderStatus"), R"({"ret":0,"outs":[{"i":"intruderStatus","v":1}]})");
    EXPECT_EQ(call("TolviResetIntruderStatus"), R"({"ret":0,"outs":[]})");
    EXPECT_EQ(call("TolviGetIntruderStatus"), R"({"ret":0,"outs":[{"i":"intruderStatus","v":0}]})");
    // Arguments are looked up by call name, so other calls made since do not matter. The reset has
    // no output, hence no "out" among its arguments.
    EXPECT_EQ(lastArgs("TolviResetIntruderStatus"), "[0]");
    EXPECT_EQ(lastArgs("TolviGetBoardInfo"), R"([0,"out"])");
}

TEST_F(BoardInfoCalls, BoardFileValuesOverrideTheDemo) {
    // Board values are merged field by field: naming "boardName" alone replaces it and leaves the
    // demo manufacturer beside it.
    ASSERT_EQ(useBoard(R"({"boardInfo": {"boardName": "Field unit 7"}, "bootCount": 3,
                           "systemUpTime": 1000})"),
              0u);
    std::string info = call("TolviGetBoardInfo");
    EXPECT_NE(info.find(R"({"i":"boardName","v":"Field unit 7"})"), std::string::npos) << info;
    EXPECT_NE(info.find(R"({"i":"boardManufacturer","v":"Velmora"})"), std::string::npos) << info;
    EXPECT_EQ(call("TolviGetBootCounter"), R"({"ret":0,"outs":[{"i":"bootCount","v":3}]})");
    std::string upTime = call("TolviSystemUpTime");
    // The up time runs on from the given value, so a second may tick over between loading the
    // board and asking; both answers are right.
    EXPECT_TRUE(upTime == R"({"ret":0,"outs":[{"i":"systemUpTime","v":1000}]})" ||
                upTime == R"({"ret":0,"outs":[{"i":"systemUpTime","v":1001}]})")
        << upTime;
}

// When a call takes no parameters, data that is not an array counts as an empty list. Just an
// array with entries in it is refused, and then with the number expected.
TEST_F(BoardInfoCalls, ZeroParametersAcceptEmptyArrayAndNonArrays) {
    ASSERT_EQ(useBoard("{}"), 0u);
    for (const char *data : {"[]", "{}", "null", "7", "\"text\""})
        EXPECT_EQ(call("TolviGetBootCounter", data),
                  R"({"ret":0,"outs":[{"i":"bootCount","v":17}]})")
            << data;
    EXPECT_EQ(call("TolviGetBoardInfo", R"([{"i": "x", "v": 1}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    EXPECT_EQ(lastArgs("TolviGetBoardInfo"), "");  // the library was not called
}

// Injected statuses and values, as a real board's library might give them.
using BoardInfoInjected = InjectedCall;

// The row supplies the injected answer, the call, its data and the exact reply, so a new case
// needs a row and no code.
TEST_P(BoardInfoInjected, ReportsWhatTheLibraryReturned) {
    expectReply();
}

const std::string k128 = std::string(128, 'A');
// A board file is JSON, and Base64 lets it give the exact bytes of a text field; here they are 128
// letters.
const std::string k128Base64 = base64Encode(std::vector<uint8_t>(128, 'A'));

// A row without "status" answers with 0. The same 32 set bits appear as 4294967295 in an unsigned
// field and as -1 in a signed one, and a status is signed as well. A row with a failing status may
// still inject a value, which shows that the value is held back.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardInfoInjected,
    ::testing::Values(
        // Status 16 reports like 0; any other status reports nothing.
        InjectedCase{R"("TolviGetBootCounter": {"status": 16, "out": [5]})", "TolviGetBootCounter",
                     "[]", R"({"ret":16,"outs":[{"i":"bootCount","v":5}]})"},
        InjectedCase{R"("TolviGetBootCounter": {"status": 3, "out": [5]})", "TolviGetBootCounter",
                     "[]", R"({"ret":3,"outs":[]})"},
        InjectedCase{R"("TolviGetBoardInfo": {"status": 4294967295})", "TolviGetBoardInfo", "[]",
                     R"({"ret":-1,"outs":[]})"},
        // Setters report no outputs, whatever the status.
        InjectedCase{R"("TolviResetIntruderStatus": {"status": 16})", "TolviResetIntruderStatus",
                     "[]", R"({"ret":16,"outs":[]})"},
        InjectedCase{R"("TolviResetIntruderStatus": {"status": 65538})", "TolviResetIntruderStatus",
                     "[]", R"({"ret":65538,"outs":[]})"},
        // Unsigned and signed 32-bit values with all bits set.
        InjectedCase{
            R"("TolviGetLibVersion": {"out": [{"TolviVersionText": "", "TolviVersion": 4294967295}]})",
            "TolviGetLibVersion", "[]",
            R"({"ret":0,"outs":[{"i":"libVersion","v":[{"i":"TolviVersionText","v":""},{"i":"TolviVersion","v":4294967295}]}]})"},
        InjectedCase{R"("TolviGetBootCounter": {"out": [4294967295]})", "TolviGetBootCounter", "[]",
                     R"({"ret":0,"outs":[{"i":"bootCount","v":-1}]})"},
        InjectedCase{R"("TolviSystemUpTime": {"out": [4294967295]})", "TolviSystemUpTime", "[]",
                     R"({"ret":0,"outs":[{"i":"systemUpTime","v":-1}]})"},
        InjectedCase{R"("TolviGetIntruderStatus": {"out": [-1]})", "TolviGetIntruderStatus", "[]",
                     R"({"ret":0,"outs":[{"i":"intruderStatus","v":-1}]})"}));

// Text that fills the field leaves no room for a closing zero byte, so the reader has to stop at
// the field's size and not search for the end.
TEST_F(BoardInfoCalls, TextFieldOfAll128BytesIsReportedWhole) {
    ASSERT_EQ(
        useBoard(R"({"inject": {"TolviGetLibVersion": {"out": [{"TolviVersionText": {"base64": ")" +
                 k128Base64 + R"("}}]}}})"),
        0u);
    std::string reply = call("TolviGetLibVersion");
    // The closing quote is part of the search, so text that ran on past the 128 letters would fail
    // as well as text cut short.
    EXPECT_NE(reply.find(R"({"i":"TolviVersionText","v":")" + k128 + R"("})"), std::string::npos)
        << reply;
}

// FF cannot occur in UTF-8, so the name has no valid JSON text. The reply then has five entries
// instead of six and still reports status 0, which means that a client has to find fields by name
// and not by position.
TEST_F(BoardInfoCalls, TextFieldThatIsNotUtf8IsLeftOut) {
    // "boardName" holds the bytes FF FE: the entry goes, the rest stands.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviGetBoardInfo": {"out": [{
                  "boardManufacturer": "M", "boardName": {"base64": "//4="}, "boardVersion": "",
                  "boardSerialNumber": "S", "biosVersion": "B", "biosDate": "D"}]}}})"),
              0u);
    EXPECT_EQ(
        call("TolviGetBoardInfo"),
        R"({"ret":0,"outs":[{"i":"boardInfo","v":[{"i":"boardManufacturer","v":"M"},{"i":"boardVersion","v":""},{"i":"boardSerialNumber","v":"S"},{"i":"biosVersion","v":"B"},{"i":"biosDate","v":"D"}]}]})");
}

}  // namespace
}  // namespace tolvi::test
