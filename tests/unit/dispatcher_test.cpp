// Exact, case-sensitive lookup over the whole call index.
#include "dispatcher.h"

#include <set>
#include <string>

#include "sim_fixture.h"

namespace tolvi::test {
namespace {

// insert() reports false for a name already in the set, so a double entry is named on failure. As
// names are unique, the size of the set is the number of calls, and 87 must change when a call is
// added or removed.
TEST(CallIndex, HoldsEveryNameOnceWithThePrefix) {
    std::set<std::string_view> names;
    for (const IndexEntry &entry : callIndex()) {
        EXPECT_TRUE(entry.name.starts_with("Tolvi")) << entry.name;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    }
    EXPECT_EQ(names.size(), 87u);
}

TEST(Dispatcher, NearNamesFindNothing) {
    // ASSERT, because the next line reads through the pointer.
    ASSERT_NE(findCall("TolviGetBootCounter"), nullptr);
    EXPECT_STREQ(findCall("TolviGetBootCounter")->name, "TolviGetBootCounter");
    // Covers one letter too many or too few, spaces at either end, other case, a missing prefix,
    // the prefix alone and an empty name.
    for (const char *name :
         {"TolviGetBootCounterX", "TolviGetBootCounte", "TolviGetBootCounter ",
          "tolviGetBootCounter", "TolviGetbootcounter", "GetBootCounter", "Tolvi", "",
          "TolviSystemUpTim", "TolviSystemUpTimeX", " TolviSystemUpTime"})
        EXPECT_EQ(findCall(name), nullptr) << '"' << name << '"';
    // A name with a zero byte inside is not the name before it.
    EXPECT_EQ(findCall(std::string_view("TolviGetBootCounter\0", 20)), nullptr);
}

TEST(Dispatcher, PairsWhereOneNameBeginsTheOther) {
    const std::pair<const char *, const char *> pairs[] = {
        {"TolviGetPerformanceState", "TolviGetPerformanceStateDescription"},
        {"TolviGpioGetDirection", "TolviGpioGetDirectionCaps"},
        {"TolviSetFanModeManual", "TolviSetFanModeManualRpm"},
        {"TolviSetCpuFanSpeed", "TolviSetCpuFanSpeedRpm"},
        {"TolviSetSystemFanSpeed", "TolviSetSystemFanSpeedRpm"},
    };
    for (auto [shorter, longer] : pairs) {
        const CallRow *a = findCall(shorter);
        const CallRow *b = findCall(longer);
        // A name findCall does not know is passed over; a row it does find must bear the full name
        // asked for.
        if (a) {
            EXPECT_STREQ(a->name, shorter);
        }
        if (b) {
            EXPECT_STREQ(b->name, longer);
        }
        // Two equal rows would mean that the shared beginning was enough for a match.
        if (a && b) {
            EXPECT_NE(a, b);
        }
    }
    EXPECT_EQ(findCall("TolviGetPerformanceStateDesc"), nullptr);
    EXPECT_EQ(findCall("TolviGpioGetDirectionC"), nullptr);
}

using DispatchCall = SimBoard;

TEST_F(DispatchCall, UnknownNameIsNoneAndKnownNameAnswers) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // An unknown name gives "null", not an error object, so callers can tell it from a known call
    // with bad parameters.
    EXPECT_EQ(call("TolviGetBootCounterX"), "null");
    EXPECT_EQ(call("TolviGetBootCounter", "[1]"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    EXPECT_EQ(call("TolviGetBootCounter"), R"({"ret":0,"outs":[{"i":"bootCount","v":17}]})");
}

}  // namespace
}  // namespace tolvi::test
