// The GPIO calls, through the dispatcher and the simulated library.
#include <string>

#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using GpioCalls = SimBoard;

// The number goes in unquoted, so the call gets a JSON integer: pin(4) gives one entry whose value
// is 4. The argument is an int, so cases that need a wider number write their JSON by hand.
std::string pin(int gpioNr) {
    return R"([{"i": "gpioNr", "v": )" + std::to_string(gpioNr) + "}]";
}

// The pin entry comes first and the named entry second. The order matters, since swapped entries
// are refused as bad parameters further down. The name is pasted in without JSON escaping, so it
// must hold no quotes or backslashes.
std::string pinWith(int gpioNr, const char *name, int value) {
    return R"([{"i": "gpioNr", "v": )" + std::to_string(gpioNr) + R"(}, {"i": ")" + name +
           R"(", "v": )" + std::to_string(value) + "}]";
}

// Replies are compared as whole strings, so the key order and the lack of spaces here are part of
// what is tested.
std::string levelReply(int level) {
    return R"({"ret":0,"outs":[{"i":"level","v":)" + std::to_string(level) + "}]}";
}

// Direction 1 is input and 0 is output, as the one-way pins 4 and 6 show below.
std::string directionReply(int direction) {
    return R"({"ret":0,"outs":[{"i":"direction","v":)" + std::to_string(direction) + "}]}";
}

const char *const kDone = R"({"ret":0,"outs":[]})";

// The demo board has pins of three kinds: 0 goes both ways, 4 is input only and 6 is output only.
// The tests below rely on these same pins, so a change to the demo board reaches them too.
TEST_F(GpioCalls, DemoBoardAnswersEveryCall) {
    // An empty board object selects the demo board. This is an ASSERT because the replies below
    // mean nothing if the board was not accepted.
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGpioGetCount"), R"({"ret":0,"outs":[{"i":"gpioCount","v":8}]})");
    EXPECT_EQ(call("TolviGpioGetDirectionCaps", pin(0)),
              R"({"ret":0,"outs":[{"i":"isInput","v":1},{"i":"isOutput","v":1}]})");
    EXPECT_EQ(call("TolviGpioGetDirectionCaps", pin(4)),
              R"({"ret":0,"outs":[{"i":"isInput","v":1},{"i":"isOutput","v":0}]})");
    EXPECT_EQ(call("TolviGpioGetDirectionCaps", pin(6)),
              R"({"ret":0,"outs":[{"i":"isInput","v":0},{"i":"isOutput","v":1}]})");
    EXPECT_EQ(call("TolviGpioGetDirection", pin(0)), directionReply(1));
    EXPECT_EQ(call("TolviGpioGetDirection", pin(3)), directionReply(0));
    EXPECT_EQ(call("TolviGpioGetLevel", pin(0)), levelReply(1));
    EXPECT_EQ(call("TolviGpioGetLevel", pin(7)), levelReply(1));
    // The arguments are those of the latest call with this name. Three capability calls were made,
    // the last with pin 6. "out" stands in the place of an output argument.
    EXPECT_EQ(lastArgs("TolviGpioGetDirectionCaps"), R"([0,6,"out","out"])");
    EXPECT_EQ(lastArgs("TolviGpioGetLevel"), R"([0,7,"out"])");
}

// The steps share the state of pin 0, so each expected level depends on the calls before it and
// the order must be kept.
TEST_F(GpioCalls, LevelsReadBackWhatWasSet) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // Pin 0 is an input that the board holds high.
    EXPECT_EQ(call("TolviGpioSetLevel", pinWith(0, "level", 0)), kDone);
    EXPECT_EQ(call("TolviGpioGetLevel", pin(0)), levelReply(1));  // still reads the input
    // Level 0 was set while the pin was an input and did not show. The switch to output makes it
    // visible, so the latch has to outlive the change of direction.
    EXPECT_EQ(call("TolviGpioSetDirection", pinWith(0, "direction", 0)), kDone);
    EXPECT_EQ(call("TolviGpioGetDirection", pin(0)), directionReply(0));
    EXPECT_EQ(call("TolviGpioGetLevel", pin(0)), levelReply(0));  // drives the latched level
    EXPECT_EQ(call("TolviGpioSetLevel", pinWith(0, "level", 1)), kDone);
    EXPECT_EQ(call("TolviGpioGetLevel", pin(0)), levelReply(1));
    EXPECT_EQ(call("TolviGpioSetLevel", pinWith(0, "level", 0)), kDone);
    EXPECT_EQ(call("TolviGpioGetLevel", pin(0)), levelReply(0));
    // The pin was last driven to 0, so reading 1 after this switch shows that the level comes from
    // the board and not from the latch.
    EXPECT_EQ(call("TolviGpioSetDirection", pinWith(0, "direction", 1)), kDone);
    EXPECT_EQ(call("TolviGpioGetLevel", pin(0)), levelReply(1));  // the board's level again

    // Pin 6 starts as an output, so a new level shows at once without a direction call.
    EXPECT_EQ(call("TolviGpioSetLevel", pinWith(6, "level", 1)), kDone);
    EXPECT_EQ(call("TolviGpioGetLevel", pin(6)), levelReply(1));
}

// Two statuses are kept apart: 65539 for a pin that exists but cannot do what is asked, and 65538
// for a pin number the board does not have.
TEST_F(GpioCalls, PinsRefuseWhatTheyCannotDo) {
    ASSERT_EQ(useBoard("{}"), 0u);
    const std::pair<const char *, std::string> refused[] = {
        {"TolviGpioSetDirection", pinWith(4, "direction", 0)},  // input only
        {"TolviGpioSetDirection", pinWith(6, "direction", 1)},  // output only
        {"TolviGpioSetDirection", pinWith(0, "direction", 2)},
        {"TolviGpioSetLevel", pinWith(4, "level", 1)},
        {"TolviGpioSetLevel", pinWith(6, "level", 2)},
    };
    // The cases share one assertion, so the name and data are printed to tell which of them
    // failed.
    for (const auto &[name, data] : refused)
        EXPECT_EQ(call(name, data), R"({"ret":65539,"outs":[]})") << name << " " << data;
    // A refused call must leave the pin as it was: pin 4 is still an input, and neither refused
    // setter has moved pin 6 from level 0.
    EXPECT_EQ(call("TolviGpioGetDirection", pin(4)), directionReply(1));
    EXPECT_EQ(call("TolviGpioGetLevel", pin(6)), levelReply(0));

    // The eight pins are numbered 0 to 7, so 8 is the first number past the end and -1 the first
    // below the start.
    for (int gpioNr : {8, -1})
        for (const char *name :
             {"TolviGpioGetDirectionCaps", "TolviGpioGetDirection", "TolviGpioGetLevel"})
            EXPECT_EQ(call(name, pin(gpioNr)), R"({"ret":65538,"outs":[]})") << name << gpioNr;
    EXPECT_EQ(call("TolviGpioSetLevel", pinWith(8, "level", 1)), R"({"ret":65538,"outs":[]})");
}

using GpioNarrowing = NarrowedCall;

TEST_P(GpioNarrowing, LibraryReceivesTheLowBits) {
    expectArgs();
}

// A case holds the call, its parameters and the arguments the library should receive. Levels and
// directions keep their low 8 bits: 257 is 256 + 1 and arrives as 1, 300 arrives as 44, and -1 as
// 255. Pin numbers keep 32 bits and are signed: 4294967297 arrives as 1, and 4294967295 as -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpioNarrowing,
    ::testing::Values(
        NarrowCase{"TolviGpioSetLevel", pinWith(2, "level", 257), "[0,2,1]"},
        NarrowCase{"TolviGpioSetLevel", pinWith(2, "level", -1), "[0,2,255]"},
        NarrowCase{"TolviGpioSetLevel", pinWith(2, "level", 300), "[0,2,44]"},
        NarrowCase{"TolviGpioSetDirection", pinWith(2, "direction", 257), "[0,2,1]"},
        NarrowCase{"TolviGpioSetDirection", pinWith(2, "direction", -1), "[0,2,255]"},
        NarrowCase{"TolviGpioGetLevel", R"([{"i": "gpioNr", "v": 4294967297}])", R"([0,1,"out"])"},
        NarrowCase{"TolviGpioGetDirection", R"([{"i": "gpioNr", "v": -1}])", R"([0,-1,"out"])"},
        NarrowCase{"TolviGpioGetDirectionCaps", R"([{"i": "gpioNr", "v": 4294967295}])",
                   R"([0,-1,"out","out"])"},
        NarrowCase{"TolviGpioSetDirection",
                   R"([{"i": "gpioNr", "v": 4294967299}, {"i": "direction", "v": 4294967296}])",
                   "[0,3,0]"}));

TEST_F(GpioCalls, BadParametersNeverReachTheLibrary) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // In order: a string for a number, swapped entries, a boolean, a wrong entry name, a name that
    // differs in case alone, and a fraction. Entries are thus matched by position and exact name,
    // and values must be JSON integers.
    const std::pair<const char *, const char *> cases[] = {
        {"TolviGpioSetDirection", R"([{"i": "gpioNr", "v": "3"}, {"i": "direction", "v": 0}])"},
        {"TolviGpioSetDirection", R"([{"i": "direction", "v": 0}, {"i": "gpioNr", "v": 3}])"},
        {"TolviGpioSetLevel", R"([{"i": "gpioNr", "v": 3}, {"i": "level", "v": true}])"},
        {"TolviGpioGetLevel", R"([{"i": "level", "v": 1}])"},
        {"TolviGpioGetDirection", R"([{"i": "GpioNr", "v": 1}])"},
        {"TolviGpioGetDirectionCaps", R"([{"i": "gpioNr", "v": 1.5}])"},
    };
    for (const auto &[name, data] : cases)
        EXPECT_EQ(call(name, data), R"({"ret":65543,"outs":[]})") << name << " " << data;
    // A wrong number of entries gets an error object instead of a status. The expected count
    // covers inputs alone, so it is 0 here although the call has an output.
    EXPECT_EQ(call("TolviGpioGetCount", R"([{"i": "gpioNr", "v": 1}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    EXPECT_EQ(call("TolviGpioSetLevel", pin(1)),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":2}})");
    // The parameters must be a JSON array. The 0 reported here is the type number Jansson gives to
    // an object.
    EXPECT_EQ(call("TolviGpioGetLevel", "{}"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":0}})");
    // This check has to stay ahead of the next call, which does reach the library and adds to the
    // trace.
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(call("TolviGpioGetCount", "[]"), R"({"ret":0,"outs":[{"i":"gpioCount","v":8}]})");
    EXPECT_EQ(lastArgs("TolviGpioGetCount"), R"([0,"out"])");
}

using GpioInjected = InjectedCall;

TEST_P(GpioInjected, ReportsWhatTheLibraryReturned) {
    expectReply();
}

// A case holds the injected result, the call, its parameters and the expected reply. Status 16
// still reports the outputs, while 7 drops them. The status is shown as signed 32 bits, so
// 2147483648 becomes -2147483648, but the pin count stays unsigned. A level of -1 comes back as
// 255, its low 8 bits. Pin 99 gets the injected answer and not a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpioInjected,
    ::testing::Values(
        InjectedCase{R"("TolviGpioGetCount": {"out": [4294967295]})", "TolviGpioGetCount", "[]",
                     R"({"ret":0,"outs":[{"i":"gpioCount","v":4294967295}]})"},
        InjectedCase{R"("TolviGpioGetDirectionCaps": {"status": 16, "out": [255, 128]})",
                     "TolviGpioGetDirectionCaps", pin(99),
                     R"({"ret":16,"outs":[{"i":"isInput","v":255},{"i":"isOutput","v":128}]})"},
        InjectedCase{R"("TolviGpioGetLevel": {"status": 16, "out": [-1]})", "TolviGpioGetLevel",
                     pin(0), R"({"ret":16,"outs":[{"i":"level","v":255}]})"},
        InjectedCase{R"("TolviGpioGetDirection": {"status": 7, "out": [1]})",
                     "TolviGpioGetDirection", pin(0), R"({"ret":7,"outs":[]})"},
        InjectedCase{R"("TolviGpioGetCount": {"status": 2147483648})", "TolviGpioGetCount", "[]",
                     R"({"ret":-2147483648,"outs":[]})"},
        InjectedCase{R"("TolviGpioSetLevel": {"status": 16})", "TolviGpioSetLevel",
                     pinWith(0, "level", 1), R"({"ret":16,"outs":[]})"},
        InjectedCase{R"("TolviGpioSetDirection": {"status": 65538})", "TolviGpioSetDirection",
                     pinWith(0, "direction", 1), R"({"ret":65538,"outs":[]})"}));

// Members left out of a pin take defaults: it can go both ways, starts as an input if it can be
// one, and has level 0.
TEST_F(GpioCalls, BoardFileGivesThePins) {
    ASSERT_EQ(useBoard(R"({"gpios": [
        {"level": 1},
        {"isInput": 0},
        {"isOutput": 0, "level": 1}]})"),
              0u);
    EXPECT_EQ(call("TolviGpioGetCount"), R"({"ret":0,"outs":[{"i":"gpioCount","v":3}]})");
    EXPECT_EQ(call("TolviGpioGetDirection", pin(0)), directionReply(1));  // an input by default
    EXPECT_EQ(call("TolviGpioGetLevel", pin(0)), levelReply(1));
    EXPECT_EQ(call("TolviGpioGetDirection", pin(1)), directionReply(0));  // it cannot be an input
    EXPECT_EQ(call("TolviGpioGetLevel", pin(1)), levelReply(0));
    EXPECT_EQ(call("TolviGpioGetDirectionCaps", pin(2)),
              R"({"ret":0,"outs":[{"i":"isInput","v":1},{"i":"isOutput","v":0}]})");
    // Three pins were described, so number 3 is already out of range.
    EXPECT_EQ(call("TolviGpioGetLevel", pin(3)), R"({"ret":65538,"outs":[]})");

    // An empty list means a board without pins, unlike a missing list, which gives the demo
    // board's eight.
    ASSERT_EQ(useBoard(R"({"gpios": []})"), 0u);
    EXPECT_EQ(call("TolviGpioGetCount"), R"({"ret":0,"outs":[{"i":"gpioCount","v":0}]})");
}

// A refusal names the path to the member at fault, with list positions counted from 0. The empty
// pin objects ahead of the bad ones are accepted, which is why the message points at position 1.
TEST_F(GpioCalls, BadBoardMembersSayWhere) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"gpios": {}})", "gpios: expected an array"},
        {R"({"gpios": [{}, 1]})", "gpios[1]: expected an object"},
        {R"({"gpios": [{"level": 2}]})", "gpios[0].level: expected an integer from 0 to 1"},
        {R"({"gpios": [{"isInput": "yes"}]})", "gpios[0].isInput: expected an integer"},
        {R"({"gpios": [{}, {"isInput": 0, "isOutput": 0}]})",
         "gpios[1]: a pin is an input, an output or both"},
        {R"({"gpios": [{"isOutput": 0, "direction": 0}]})",
         "gpios[0].direction: the pin cannot take this direction"},
    };
    for (const auto &[board, message] : cases) {
        std::string said = refusalOf(board);
        // The message is searched for inside the refusal, so other text may stand around it.
        EXPECT_NE(said.find(message), std::string::npos) << board << " said: " << said;
    }
}

}  // namespace
}  // namespace tolvi::test
