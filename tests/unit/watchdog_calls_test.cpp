// The watchdog and system state calls, through the dispatcher and the
// simulated library, and what the simulated board does when its watchdog
// expires.
#include <chrono>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using WatchdogCalls = SimBoard;
using namespace std::chrono_literals;

const char *const kDone = R"({"ret":0,"outs":[]})";

// The value is pasted in as raw JSON text, so numbers beyond 32 bits can be sent exactly as
// written.
std::string timeout(const char *value) {
    return std::string(R"([{"i": "timeout", "v": )") + value + "}]";
}

std::string bootCount(int count) {
    return R"({"ret":0,"outs":[{"i":"bootCount","v":)" + std::to_string(count) + "}]}";
}

TEST_F(WatchdogCalls, DemoBoardAnswersEveryCall) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviWatchdogGetCap"), R"({"ret":0,"outs":[{"i":"maxTimeout","v":255}]})");
    EXPECT_EQ(call("TolviWatchdogEnable", timeout("30")), kDone);
    EXPECT_EQ(call("TolviWatchdogTrigger"), kDone);
    // An empty object is accepted as "no parameters", just like leaving them out.
    EXPECT_EQ(call("TolviWatchdogTrigger", "{}"), kDone);
    EXPECT_EQ(call("TolviWatchdogDisable"), kDone);
    EXPECT_EQ(call("TolviWatchdogTrigger"), kDone);  // a stopped watchdog: no harm done
    // 255 is the maximum reported above and is itself still allowed; 256 is refused in a later
    // test.
    EXPECT_EQ(call("TolviWatchdogEnable", timeout("255")), kDone);
    // lastArgs shows the latest call of that name, here the second enable with 255 and not the
    // first with 30.
    EXPECT_EQ(lastArgs("TolviWatchdogEnable"), "[0,255]");
    EXPECT_EQ(lastArgs("TolviWatchdogDisable"), "[0]");
    EXPECT_EQ(lastArgs("TolviWatchdogTrigger"), "[0]");
}

TEST_F(WatchdogCalls, SystemStateIsRecordedAndTheProcessLives) {
    ASSERT_EQ(useBoard("{}"), 0u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("TolviSetSystemState", R"([{"i": "systemState", "v": 5}])"), kDone);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1, the state that the second message and the
    // trace report.
    EXPECT_EQ(call("TolviSetSystemState", R"([{"i": "systemState", "v": 4294967297}])"), kDone);
    std::string said = ::testing::internal::GetCapturedStderr();
    // Each message also names the state before it, so "was 5" in the second proves that the first
    // call's value was kept.
    EXPECT_NE(said.find("system state 5 set (was 0)"), std::string::npos) << said;
    EXPECT_NE(said.find("system state 1 set (was 5)"), std::string::npos) << said;
    EXPECT_EQ(lastArgs("TolviSetSystemState"), "[0,1]");
    // Still the demo board's starting count: setting a system state does not restart the simulated
    // board.
    EXPECT_EQ(call("TolviGetBootCounter"), bootCount(17));
}

TEST_F(WatchdogCalls, TimeOutsOutsideTheWatchdogsRangeAreRefused) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // With a maximum of 255, the values 0 and 256 lie just outside the range. 4294967296 is cut to
    // 0 on its way to the library and refused as such.
    for (const char *value : {"0", "-1", "256", "4294967296"})
        EXPECT_EQ(call("TolviWatchdogEnable", timeout(value)), R"({"ret":65539,"outs":[]})")
            << value;
}

using WatchdogNarrowing = NarrowedCall;

TEST_P(WatchdogNarrowing, LibraryReceivesTheLow32Bits) {
    expectArgs();
}

// Values wrap to signed 32 bits: 2147483648 becomes -2147483648, and -4294967293, which is 3 -
// 2^32, becomes 3. Time-outs of 0 and -1 are passed on too, since the range is for the library to
// judge and not the dispatcher.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchdogNarrowing,
    ::testing::Values(NarrowCase{"TolviWatchdogEnable", timeout("30"), "[0,30]"},
                      NarrowCase{"TolviWatchdogEnable", timeout("4294967296"), "[0,0]"},
                      NarrowCase{"TolviWatchdogEnable", timeout("-1"), "[0,-1]"},
                      NarrowCase{"TolviWatchdogEnable", timeout("4294967297"), "[0,1]"},
                      NarrowCase{"TolviSetSystemState",
                                 R"([{"i": "systemState", "v": 2147483648}])", "[0,-2147483648]"},
                      NarrowCase{"TolviSetSystemState",
                                 R"([{"i": "systemState", "v": -4294967293}])", "[0,3]"}));

TEST_F(WatchdogCalls, BadParametersNeverReachTheLibrary) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // Entry names are matched with their case, so "timeOut" does not count as "timeout".
    EXPECT_EQ(call("TolviWatchdogEnable", R"([{"i": "timeOut", "v": 30}])"),
              R"({"ret":65543,"outs":[]})");
    EXPECT_EQ(call("TolviWatchdogEnable", R"([{"i": "timeout", "v": "30"}])"),
              R"({"ret":65543,"outs":[]})");
    // A whole number written as 1.0 is a floating-point value in JSON and is refused where an
    // integer is expected.
    EXPECT_EQ(call("TolviSetSystemState", R"([{"i": "systemState", "v": 1.0}])"),
              R"({"ret":65543,"outs":[]})");
    EXPECT_EQ(call("TolviSetSystemState", R"([{"v": 1}])"), R"({"ret":65543,"outs":[]})");
    EXPECT_EQ(call("TolviWatchdogTrigger", R"([{"i": "x", "v": 1}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    // The element is not even an entry, but the count is checked first, so the reply speaks of the
    // number of parameters.
    EXPECT_EQ(call("TolviWatchdogGetCap", R"([1])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    EXPECT_EQ(call("TolviSetSystemState", "[]"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})");
    // A malformed enable never starts the watchdog.
    EXPECT_EQ(call("TolviWatchdogEnable", R"([{"i": "timeout", "v": 1}, {"i": "x", "v": 1}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":1}})");
    EXPECT_EQ(call("TolviWatchdogEnable", "null"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":7}})");
    // Covers all the calls above: a single one that reached the library would leave a trace.
    EXPECT_TRUE(trace().empty());
}

using WatchdogInjected = InjectedCall;

TEST_P(WatchdogInjected, ReportsWhatTheLibraryReturned) {
    expectReply();
}

// Outputs and statuses are reported as signed 32-bit numbers, so 4294967295 comes back as -1.
// Status 16 keeps the output of TolviWatchdogGetCap, while status 9 drops it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchdogInjected,
    ::testing::Values(InjectedCase{R"("TolviWatchdogGetCap": {"status": 16, "out": [4294967295]})",
                                   "TolviWatchdogGetCap", "[]",
                                   R"({"ret":16,"outs":[{"i":"maxTimeout","v":-1}]})"},
                      InjectedCase{R"("TolviWatchdogGetCap": {"status": 9, "out": [60]})",
                                   "TolviWatchdogGetCap", "[]", R"({"ret":9,"outs":[]})"},
                      InjectedCase{R"("TolviWatchdogEnable": {"status": 16})",
                                   "TolviWatchdogEnable", timeout("10"), R"({"ret":16,"outs":[]})"},
                      InjectedCase{R"("TolviWatchdogDisable": {"status": 65538})",
                                   "TolviWatchdogDisable", "[]", R"({"ret":65538,"outs":[]})"},
                      InjectedCase{R"("TolviWatchdogTrigger": {"status": 4294967295})",
                                   "TolviWatchdogTrigger", "{}", R"({"ret":-1,"outs":[]})"},
                      InjectedCase{R"("TolviSetSystemState": {"status": 16})",
                                   "TolviSetSystemState", R"([{"i": "systemState", "v": 3}])",
                                   R"({"ret":16,"outs":[]})"}));

TEST_F(WatchdogCalls, BoardWithoutAWatchdog) {
    // A maximum of 0 means that there is no watchdog. Disable and trigger then fail as well,
    // although both succeed on a board whose watchdog is merely stopped.
    ASSERT_EQ(useBoard(R"({"watchdog": {"maxTimeout": 0}})"), 0u);
    EXPECT_EQ(call("TolviWatchdogGetCap"), R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviWatchdogEnable", timeout("10")), R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviWatchdogDisable"), R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviWatchdogTrigger"), R"({"ret":65538,"outs":[]})");
}

// The simulated watchdog counts in seconds, so these tests take a few. What
// must not have happened yet is judged only when the clock shows that the
// calls came in time: a loaded machine may oversleep past the time-out, and
// such a round is run again rather than judged.
using Clock = std::chrono::steady_clock;
// Puts an end to the retries, so a machine that is too slow in every round fails the test instead
// of hanging it.
constexpr int kRounds = 20;

TEST_F(WatchdogCalls, TriggersKeepTheBoardAliveAndAnExpiryResetsIt) {
    bool judged = false;
    Clock::time_point triggered;
    for (int round = 0; round < kRounds && !judged; ++round) {
        // Loading the board afresh discards whatever an unjudged round left behind, a raised boot
        // count included.
        ASSERT_EQ(useBoard("{}"), 0u);  // boot count 17
        // The enable takes effect somewhere between enableStart and enableDone. Checks that
        // something came early enough count from the start, and checks that enough time has passed
        // count from the end, so both hold wherever the true moment lies.
        Clock::time_point enableStart = Clock::now();
        ASSERT_EQ(call("TolviWatchdogEnable", timeout("1")), kDone);
        Clock::time_point enableDone = Clock::now();
        std::this_thread::sleep_for(400ms);
        Clock::time_point triggerStart = Clock::now();
        ASSERT_EQ(call("TolviWatchdogTrigger"), kDone);
        triggered = Clock::now();
        // About 1.05 s after the enable but only some 0.65 s after the trigger: the first time-out
        // would have run out by now, the renewed one has not.
        std::this_thread::sleep_until(enableDone + 1050ms);
        Clock::time_point queryStart = Clock::now();
        std::string count = call("TolviGetBootCounter");
        Clock::time_point queryDone = Clock::now();
        // In order: the trigger came before the enable could expire, the query ended before the
        // trigger could expire, and the query began after the enable alone would have expired.
        // Without the last one, a count of 17 would say nothing about the trigger.
        judged = triggered < enableStart + 1s && queryDone < triggerStart + 1s &&
                 queryStart > enableDone + 1s;
        if (judged) {
            EXPECT_EQ(count, bootCount(17));  // over 1 s since the enable
        }
    }
    ASSERT_TRUE(judged) << "no round came in time";

    ::testing::internal::CaptureStderr();
    // Goes on with the board of the judged round, whose watchdog is still running from its last
    // trigger.
    std::this_thread::sleep_until(triggered + 1050ms);
    EXPECT_EQ(call("TolviGetBootCounter"), bootCount(18));  // over 1 s since the trigger
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("watchdog expired after 1 s"), std::string::npos) << said;
    EXPECT_EQ(call("TolviGetBootCounter"), bootCount(18));  // one reset, one boot

    // Disabled, it never expires; a fresh enable is needed.
    judged = false;
    for (int round = 0; round < kRounds && !judged; ++round) {
        ASSERT_EQ(useBoard("{}"), 0u);
        Clock::time_point enableStart = Clock::now();
        ASSERT_EQ(call("TolviWatchdogEnable", timeout("1")), kDone);
        ASSERT_EQ(call("TolviWatchdogDisable"), kDone);
        // Taken before the sleep, because only the disable has to beat the time-out. The wait of
        // 1.1 s then outlasts the 1 s that was set.
        judged = Clock::now() < enableStart + 1s;
        std::this_thread::sleep_for(1100ms);
        if (judged) {
            EXPECT_EQ(call("TolviGetBootCounter"), bootCount(17));
        }
    }
    ASSERT_TRUE(judged) << "no round came in time";
}

TEST_F(WatchdogCalls, BoardThatIgnoresAnExpiry) {
    ASSERT_EQ(useBoard(R"({"bootCount": 3, "watchdog": {"onExpiry": "none"}})"), 0u);
    ASSERT_EQ(call("TolviWatchdogEnable", timeout("1")), kDone);
    std::this_thread::sleep_for(1100ms);
    ::testing::internal::CaptureStderr();
    // The capture starts only after the wait, so the message has to be written during this query:
    // the expiry is dealt with at the next call, not at the moment the time runs out. The count
    // stays at the 3 given in the board.
    EXPECT_EQ(call("TolviGetBootCounter"), bootCount(3));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("does nothing"), std::string::npos) << said;
}

TEST_F(WatchdogCalls, BadBoardMembersSayWhere) {
    // Each board is paired with a part of the expected refusal, which names the faulty member by
    // its path, as in "watchdog.maxTimeout".
    const std::pair<std::string, std::string> cases[] = {
        {R"({"watchdog": 5})", "watchdog: expected an object"},
        {R"({"watchdog": {"maxTimeout": -1}})", "watchdog.maxTimeout: expected an integer from 0"},
        {R"({"watchdog": {"onExpiry": "reboot"}})",
         R"(watchdog.onExpiry: expected "reset" or "none")"},
    };
    for (const auto &[board, message] : cases) {
        std::string said = refusalOf(board);
        EXPECT_NE(said.find(message), std::string::npos) << board << " said: " << said;
    }
}

}  // namespace
}  // namespace tolvi::test
