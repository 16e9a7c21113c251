// The battery calls, through the dispatcher and the simulated library.
#include <chrono>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using BatteryCalls = SimBoard;

// The returned pointer owns the parsed tree and is null when the text is not valid JSON.
JsonPtr parse(const std::string &text) {
    return JsonPtr(json_loads(text.c_str(), 0, nullptr));
}

// The fields of "batteryState" by name, from a reply.
struct State {
    int64_t powerState, fullBatteryRemainingTime, remainingTime, remainingCapacity, currentVoltage,
        rate, chargeState;
};

// Walks outs[0].v and reads its entries by position, checking each name on the way, so a reordered
// reply fails. The getters return borrowed references, so the parsed value has to live until the
// last field is read. A missing entry reads as a null name and 0, which fails the name check
// instead of crashing.
State stateOf(const std::string &reply) {
    JsonPtr value = parse(reply);
    json_t *fields = json_object_get(json_array_get(json_object_get(value.get(), "outs"), 0), "v");
    auto field = [&](size_t k, const char *name) {
        json_t *entry = json_array_get(fields, k);
        EXPECT_STREQ(json_string_value(json_object_get(entry, "i")), name) << reply;
        return json_integer_value(json_object_get(entry, "v"));
    };
    EXPECT_EQ(json_array_size(fields), 7u) << reply;
    // The braces fill State in the order of its members and run left to right, so the indexes here
    // must follow that order.
    return {field(0, "powerState"),     field(1, "fullBatteryRemainingTime"),
            field(2, "remainingTime"),  field(3, "remainingCapacity"),
            field(4, "currentVoltage"), field(5, "rate"),
            field(6, "chargeState")};
}

TEST_F(BatteryCalls, DemoBatteryReportsItsRecordsAsFlatArrays) {
    // An empty board file is accepted and leaves the demo values in place.
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetBatteryCount"), R"({"ret":0,"outs":[{"i":"batteryCount","v":1}]})");
    EXPECT_EQ(
        call("TolviGetBatteryInfo", R"([{"i": "slotNr", "v": 0}])"),
        R"({"ret":0,"outs":[{"i":"batteryInfo","v":[{"i":"deviceName","v":"BAT0"},{"i":"type","v":"Li-ion"},{"i":"serialNumber","v":"VLM-BP3S2P-00481"},{"i":"designedVoltage","v":11100},{"i":"designedCapacity","v":48840},{"i":"fullyChargedCapacity","v":45120},{"i":"cycleCount","v":137}]}]})");
    EXPECT_EQ(lastArgs("TolviGetBatteryInfo"), R"([0,0,"out"])");

    // 85% of 45120 mWh, discharging at 9.6 W: hours left on it.
    std::string reply = call("TolviGetBatteryState", R"([{"i": "slotNr", "v": 0}])");
    EXPECT_EQ(json_array_size(json_object_get(parse(reply).get(), "outs")), 1u) << reply;
    State s = stateOf(reply);
    EXPECT_EQ(s.powerState, 0);
    // Time from full to flat: 45120 mWh at 9600 mW is 4.7 hours, or 16920 seconds.
    EXPECT_EQ(s.fullBatteryRemainingTime, 16920);
    // 85% of 45120 is 38352 mWh, which lasts 3.995 hours, or 14382 seconds. The battery drains by
    // about 2.7 mWh a second while the test runs, hence the tolerance.
    EXPECT_NEAR(s.remainingCapacity, 38352, 5);
    EXPECT_NEAR(s.remainingTime, 14382, 5);
    EXPECT_EQ(s.rate, -9600);
    EXPECT_EQ(s.chargeState, 1);  // high, not charging
    EXPECT_GT(s.currentVoltage, 11100);
    EXPECT_LT(s.currentVoltage, 12700);

    // The demo board has one battery, so slot 1 gets an error status and no outputs.
    EXPECT_EQ(call("TolviGetBatteryState", R"([{"i": "slotNr", "v": 1}])"),
              R"({"ret":65538,"outs":[]})");
}

// Rates are in mW and capacities in mWh, so 360000 moves 100 mWh a second and 3600000 moves 1000.
// The large rates make changes visible within a short sleep; the small ones hold a battery nearly
// still once it has turned round.
TEST_F(BatteryCalls, StateDischargesAndChargesOverTime) {
    // Slot 0 discharges and slot 1 charges throughout; slot 2 reaches its
    // low mark within a few milliseconds and charges, slot 3 reaches full and
    // discharges.
    ASSERT_EQ(useBoard(R"({"batteries": [
        {"info": {"designedVoltage": 12000, "fullyChargedCapacity": 100000},
         "charge": 85, "dischargeRate": 360000, "chargeRate": 1000},
        {"info": {"designedVoltage": 12000, "fullyChargedCapacity": 100000},
         "charge": 20, "lowCharge": 20, "dischargeRate": 1000, "chargeRate": 360000},
        {"info": {"designedVoltage": 12000, "fullyChargedCapacity": 1000},
         "charge": 25, "lowCharge": 20, "dischargeRate": 3600000, "chargeRate": 3600},
        {"info": {"designedVoltage": 12000, "fullyChargedCapacity": 1000},
         "charge": 99, "charging": true, "dischargeRate": 3600, "chargeRate": 3600000}
    ]})"),
              0u);
    auto state = [&](int slot) {
        return stateOf(call("TolviGetBatteryState",
                            R"([{"i": "slotNr", "v": )" + std::to_string(slot) + "}]"));
    };
    State before0 = state(0), before1 = state(1);
    // Slots 0 and 1 move by about 30 mWh in this time. Slot 2 needs 50 ms to fall from 250 to 200
    // mWh, and slot 3 needs 10 ms to rise from 990 to 1000, so both have turned by the second
    // reading. A much shorter sleep would read them too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    State after0 = state(0), after1 = state(1), after2 = state(2), after3 = state(3);

    EXPECT_EQ(after0.powerState, 0);
    EXPECT_LT(after0.rate, 0);
    EXPECT_LT(after0.remainingCapacity, before0.remainingCapacity);
    EXPECT_NEAR(after0.remainingTime, after0.remainingCapacity / 100, 1);  // at 100 mWh/s

    EXPECT_EQ(after1.powerState, 1);
    EXPECT_GT(after1.rate, 0);
    EXPECT_GT(after1.remainingCapacity, before1.remainingCapacity);
    // While a battery charges there is no time left to report, and -1 stands in its place.
    EXPECT_EQ(after1.remainingTime, -1);
    // Bit 8 means charging; the other bits are left open here.
    EXPECT_EQ(after1.chargeState & 8, 8);

    EXPECT_EQ(after2.powerState, 1);
    EXPECT_EQ(after2.rate, 3600);
    // After turning at 200 mWh the slot gains just 1 mWh a second, so it stays close to its low
    // mark even on a slow machine.
    EXPECT_GE(after2.remainingCapacity, 200);
    EXPECT_LT(after2.remainingCapacity, 300);
    EXPECT_EQ(after2.chargeState, 8 | 2);  // charging, low

    EXPECT_EQ(after3.powerState, 0);
    EXPECT_EQ(after3.rate, -3600);
    // The same holds from the top: it loses 1 mWh a second after reaching 1000.
    EXPECT_GT(after3.remainingCapacity, 900);
    EXPECT_LE(after3.remainingCapacity, 1000);
    EXPECT_EQ(after3.chargeState, 1);
}

struct SlotCase {
    const char *data;
    const char *args;  // "" when the library was not called
    const char *reply;
};

class BatterySlot : public SimBoard, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(BatterySlot, NarrowedToSigned8Bits) {
    // The injected answer does not depend on the slot, so the reply stays the same and the
    // recorded arguments alone show what the slot number became. Fields left out of the injection
    // come back as empty text or 0.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviGetBatteryInfo": {"status": 16,
                           "out": [{"deviceName": "X", "cycleCount": -2}]}}})"),
              0u);
    EXPECT_EQ(call("TolviGetBatteryInfo", GetParam().data), GetParam().reply);
    EXPECT_EQ(lastArgs("TolviGetBatteryInfo"), GetParam().args);
}

const char *const kInjectedInfo =
    R"({"ret":16,"outs":[{"i":"batteryInfo","v":[{"i":"deviceName","v":"X"},{"i":"type","v":""},{"i":"serialNumber","v":""},{"i":"designedVoltage","v":0},{"i":"designedCapacity","v":0},{"i":"fullyChargedCapacity","v":0},{"i":"cycleCount","v":-2}]}]})";

// Numbers keep their low 8 bits, read as signed: 256 gives 0, 200 gives 200 - 256 = -56, and -129
// gives -129 + 256 = 127. A string, a wrong name or the real number 0.0 is refused with 65543
// before the library is called. A wrong number of entries is answered with an error object that
// has no "ret".
INSTANTIATE_TEST_SUITE_P(
    Cases, BatterySlot,
    ::testing::Values(
        SlotCase{R"([{"i": "slotNr", "v": 256}])", R"([0,0,"out"])", kInjectedInfo},
        SlotCase{R"([{"i": "slotNr", "v": 200}])", R"([0,-56,"out"])", kInjectedInfo},
        SlotCase{R"([{"i": "slotNr", "v": 255}])", R"([0,-1,"out"])", kInjectedInfo},
        SlotCase{R"([{"i": "slotNr", "v": -129}])", R"([0,127,"out"])", kInjectedInfo},
        SlotCase{R"([{"i": "slotNr", "v": "0"}])", "", R"({"ret":65543,"outs":[]})"},
        SlotCase{R"([{"i": "slot", "v": 0}])", "", R"({"ret":65543,"outs":[]})"},
        SlotCase{R"([{"i": "slotNr", "v": 0.0}])", "", R"({"ret":65543,"outs":[]})"},
        SlotCase{"[]", "",
                 R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})"},
        SlotCase{R"([{"i": "slotNr", "v": 0}, {"i": "slotNr", "v": 0}])", "",
                 R"({"error":"wrong parameters nubmer","errorMsg":{"expected":1}})"}));

TEST_F(BatteryCalls, CountIsSigned8Bit) {
    // The count is one signed byte: 255 is reported as 255 - 256 = -1 and 128 as -128, while 127
    // fits unchanged.
    for (auto [byte, reported] : {std::pair{255, -1}, {128, -128}, {127, 127}}) {
        ASSERT_EQ(useBoard(R"({"inject": {"TolviGetBatteryCount": {"out": [)" +
                           std::to_string(byte) + "]}}}"),
                  0u);
        EXPECT_EQ(call("TolviGetBatteryCount"), R"({"ret":0,"outs":[{"i":"batteryCount","v":)" +
                                                    std::to_string(reported) + "}]}");
    }
    // The entry is refused although it carries the name of the output, because the call takes no
    // parameters.
    EXPECT_EQ(call("TolviGetBatteryCount", R"([{"i": "batteryCount", "v": 1}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
}

TEST_F(BatteryCalls, LibraryStatusesPassThrough) {
    ASSERT_EQ(useBoard(R"({"inject": {
        "TolviGetBatteryState": {"status": 16, "out": [{"powerState": 1, "remainingTime": -1,
                                 "rate": -2147483648, "chargeState": 255}]},
        "TolviGetBatteryCount": {"status": 2147483648, "out": [1]}}})"),
              0u);
    // The injection answers for slot 3 too, and the odd values arrive unaltered. The two statuses
    // differ in effect: 16 still reports outputs, while 2147483648 does not and appears as the
    // signed 32-bit -2147483648.
    EXPECT_EQ(
        call("TolviGetBatteryState", R"([{"i": "slotNr", "v": 3}])"),
        R"({"ret":16,"outs":[{"i":"batteryState","v":[{"i":"powerState","v":1},{"i":"fullBatteryRemainingTime","v":0},{"i":"remainingTime","v":-1},{"i":"remainingCapacity","v":0},{"i":"currentVoltage","v":0},{"i":"rate","v":-2147483648},{"i":"chargeState","v":255}]}]})");
    EXPECT_EQ(call("TolviGetBatteryCount"), R"({"ret":-2147483648,"outs":[]})");
}

TEST_F(BatteryCalls, BoardFileMistakesAreRefused) {
    // Each board has one mistake: a charge above 100, text for a boolean, a zero rate, a low mark
    // of 100, text for a number, and a battery that is no object.
    for (const char *board :
         {R"({"batteries": [{"charge": 150}]})", R"({"batteries": [{"charging": "yes"}]})",
          R"({"batteries": [{"dischargeRate": 0}]})", R"({"batteries": [{"lowCharge": 100}]})",
          R"({"batteries": [{"info": {"cycleCount": "many"}}]})", R"({"batteries": [7]})"})
        EXPECT_NE(useBoard(board), 0u) << board;
    // A battery without any capacity is flat and stays so.
    ASSERT_EQ(useBoard(R"({"batteries": [{}]})"), 0u);
    State s = stateOf(call("TolviGetBatteryState", R"([{"i": "slotNr", "v": 0}])"));
    EXPECT_EQ(s.remainingCapacity, 0);
    EXPECT_EQ(s.fullBatteryRemainingTime, 0);
}

}  // namespace
}  // namespace tolvi::test
