// The fan calls, through the dispatcher and the simulated library: the
// narrowing of every parameter, the output order, and the fans' model.
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace tolvi::test {
namespace {

// Adds the one query that nearly all tests here repeat, to be compared with the text built by
// speed().
class FanCalls : public SimBoard {
  protected:
    std::string fanSpeed(const char *fanNr);
};

// Front: manual at PWM 100 (1000 rpm); Rear: manual at 2000 rpm (PWM 100);
// Hot: thermal cruise with its sensor at the middle of the band 30..50 (PWM
// 160). The CPU fan is Rear, the system fan Front.
const char *const kFans = R"({
    "fans": [
      {"name": "Front", "maxRpm": 2550, "mode": 0, "pwm": 100, "powerMode": 1},
      {"name": "Rear", "maxRpm": 5100, "mode": 1, "targetRpm": 2000, "powerMode": 0},
      {"name": "Hot", "maxRpm": 3000, "mode": 2, "targetTemp": 40, "toleranceTemp": 10,
       "tempSensor": 0, "powerMode": 7}
    ],
    "tempSensors": [{"name": "T", "value": 40}],
    "cpuFan": 1, "systemFan": 0})";

// Builds the parameter list in the order given, which matters because entries are matched by
// position as well as by name. Values are raw JSON, so a test can pass 1.0, null or a quoted
// string just as easily as an integer.
std::string params(std::initializer_list<std::pair<const char *, const char *>> entries) {
    std::string data = "[";
    for (const auto &[name, value] : entries) {
        // A size above 1 means that an entry already follows the opening bracket, so a comma is
        // due.
        if (data.size() > 1) data += ", ";
        data += std::string(R"({"i": ")") + name + R"(", "v": )" + value + "}";
    }
    return data + "]";
}

// The full reply expected from a successful TolviGetFanSpeed, with "pwm" first. It is compared as
// text, so the order of the members counts.
std::string speed(int pwm, int64_t rpm) {
    return R"({"ret":0,"outs":[{"i":"pwm","v":)" + std::to_string(pwm) + R"(},{"i":"rpm","v":)" +
           std::to_string(rpm) + "}]}";
}

// fanNr is text because it goes into the JSON unchanged.
std::string FanCalls::fanSpeed(const char *fanNr) {
    return call("TolviGetFanSpeed", params({{"fanNr", fanNr}}));
}

// data is what the caller sends. In args the leading 0 comes from none of the parameters, and
// "out" stands where the library takes an output.
struct NarrowingCase {
    const char *name;
    std::string data;
    const char *args;  // what the library received
};

// Values just past a power of two show the cut clearly: 4294967301 is 2^32 + 5 and arrives as 5,
// while 256 arrives as 0 in an eight-bit PWM.
TEST_F(FanCalls, ParametersReachTheLibraryNarrowed) {
    ASSERT_EQ(useBoard(kFans), 0u);
    const NarrowingCase cases[] = {
        // PWM values: the low 8 bits, unsigned.
        {"TolviSetFanModeManual", params({{"fanNr", "0"}, {"targetPwm", "300"}}), "[0,0,44]"},
        {"TolviSetFanModeManual", params({{"fanNr", "0"}, {"targetPwm", "-1"}}), "[0,0,255]"},
        {"TolviSetFanModeManual", params({{"fanNr", "0"}, {"targetPwm", "255"}}), "[0,0,255]"},
        {"TolviSetCpuFanSpeed", params({{"cpuFanSpeedPwm", "256"}}), "[0,0]"},
        {"TolviSetSystemFanSpeed", params({{"systemFanSpeedPwm", "4294967297"}}), "[0,1]"},
        // Everything else: the low 32 bits, signed.
        {"TolviSetFanModeManual", params({{"fanNr", "4294967298"}, {"targetPwm", "1"}}), "[0,2,1]"},
        {"TolviSetFanModeManualRpm", params({{"fanNr", "1"}, {"targetRpm", "4294967295"}}),
         "[0,1,-1]"},
        {"TolviSetFanModeThermalCruise",
         params({{"fanNr", "2"}, {"targetTemp", "-20"}, {"toleranceTemp", "4294967301"}}),
         "[0,2,-20,5]"},
        {"TolviSetCpuFanSpeedRpm", params({{"cpuFanSpeedRpm", "2147483648"}}), "[0,-2147483648]"},
        {"TolviSetSystemFanSpeedRpm", params({{"systemFanSpeedRpm", "1200"}}), "[0,1200]"},
        {"TolviGetFanSpeed", params({{"fanNr", "4294967296"}}), R"([0,0,"out","out"])"},
        {"TolviGetFanMode", params({{"fanNr", "-1"}}), R"([0,-1,"out"])"},
        {"TolviGetFanList", params({{"fanCount", "2"}}), R"([0,"out",2])"},
        {"TolviGetFanCount", "[]", R"([0,"out"])"},
        {"TolviGetCpuFanSpeed", "[]", R"([0,"out"])"},
        {"TolviGetSystemFanSpeed", "[]", R"([0,"out"])"},
    };
    // The replies are ignored here. Fan -1 does not exist, but its number still reaches the
    // library, and that is what is checked. The setters do change the board as the loop runs,
    // which does not affect the arguments.
    for (const NarrowingCase &c : cases) {
        // Several rows call the same function, so without this an untraced call could be matched
        // against the arguments of an earlier row.
        clearTrace();
        call(c.name, c.data);
        EXPECT_EQ(lastArgs(c.name), c.args) << c.name << " " << c.data;
    }
}

TEST_F(FanCalls, ReportTheBoardsFans) {
    ASSERT_EQ(useBoard(kFans), 0u);
    EXPECT_EQ(call("TolviGetFanCount"), R"({"ret":0,"outs":[{"i":"fanCount","v":3}]})");
    // "pwm" comes before "rpm".
    EXPECT_EQ(fanSpeed("0"), speed(100, 1000));
    // Speed and PWM are tied by rpm = maxRpm * pwm / 255. Rear gives 5100 * 100 / 255 = 2000.
    EXPECT_EQ(fanSpeed("1"), speed(100, 2000));
    // Cruise runs from PWM 64 at the bottom of the band to 255 at the top. The middle is 159.5,
    // rounded to 160, and 3000 * 160 / 255 = 1882.35 gives 1882 rpm.
    EXPECT_EQ(fanSpeed("2"), speed(160, 1882));
    // The board has fans 0 to 2, so 3 is the first number that is out of range. An error status
    // comes with an empty "outs".
    EXPECT_EQ(fanSpeed("3"), R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviGetFanMode", params({{"fanNr", "2"}})),
              R"({"ret":0,"outs":[{"i":"fanMode","v":2}]})");
    EXPECT_EQ(call("TolviGetFanMode", params({{"fanNr", "-1"}})), R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviGetCpuFanSpeed"), R"({"ret":0,"outs":[{"i":"cpuFanRpm","v":2000}]})");
    EXPECT_EQ(call("TolviGetSystemFanSpeed"),
              R"({"ret":0,"outs":[{"i":"systemFanRpm","v":1000}]})");
    // The record lists "rpm" before "pwm"; "method" is the fan's mode.
    EXPECT_EQ(
        call("TolviGetFanList", params({{"fanCount", "4"}})),
        R"({"ret":0,"outs":[{"i":"fans","v":[)"
        R"([{"i":"name","v":"Front"},{"i":"rpm","v":1000},{"i":"pwm","v":100},{"i":"powerMode","v":1},{"i":"method","v":0}],)"
        R"([{"i":"name","v":"Rear"},{"i":"rpm","v":2000},{"i":"pwm","v":100},{"i":"powerMode","v":0},{"i":"method","v":1}],)"
        R"([{"i":"name","v":"Hot"},{"i":"rpm","v":1882},{"i":"pwm","v":160},{"i":"powerMode","v":7},{"i":"method","v":2}],)"
        R"([{"i":"name","v":""},{"i":"rpm","v":0},{"i":"pwm","v":0},{"i":"powerMode","v":0},{"i":"method","v":0}]]}]})");
    // A count of zero is valid and gives an empty list. Asking for 4 of the 3 fans above is valid
    // too and leaves the last record blank, so the length of the list follows the request and not
    // the board.
    EXPECT_EQ(call("TolviGetFanList", params({{"fanCount", "0"}})),
              R"({"ret":0,"outs":[{"i":"fans","v":[]}]})");
    // The two counts below are refused with status 12 before the library is called. The trace must
    // be cleared first, because the calls above have already filled it.
    clearTrace();
    EXPECT_EQ(call("TolviGetFanList", params({{"fanCount", "513"}})), R"({"ret":12,"outs":[]})");
    EXPECT_EQ(call("TolviGetFanList", params({{"fanCount", "-1"}})), R"({"ret":12,"outs":[]})");
    EXPECT_EQ(trace().size(), 0u);
}

TEST_F(FanCalls, DemoBoardHasItsCpuAndSystemFans) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetFanCount"), R"({"ret":0,"outs":[{"i":"fanCount","v":3}]})");
    std::string list = call("TolviGetFanList", params({{"fanCount", "3"}}));
    // The closing brace in the searched text makes sure that the whole name matches and not just
    // its beginning.
    for (const char *name : {"CPU fan", "System fan", "Chassis fan"})
        EXPECT_NE(list.find(std::string(R"({"i":"name","v":")") + name + "\"}"), std::string::npos)
            << list;
    EXPECT_EQ(call("TolviGetSystemFanSpeed"),
              R"({"ret":0,"outs":[{"i":"systemFanRpm","v":1208}]})");  // 2200 rpm at PWM 140
    // The CPU fan cruises on the CPU temperature, 46 to 58 degrees on the demo board.
    std::string cpu = call("TolviGetCpuFanSpeed");
    // The speed is the last value in the reply, so the text after the last colon starts with its
    // digits, and stoll stops at the closing brace.
    int64_t rpm = std::stoll(cpu.substr(cpu.rfind(':') + 1));
    // The temperature moves, so a range is checked. Its lower end is the slowest cruise speed of a
    // 4800 rpm fan: 4800 * 64 / 255 = 1204.7, rounded to 1205.
    EXPECT_TRUE(rpm >= 1205 && rpm <= 4800) << cpu;
}

TEST_F(FanCalls, SettersChangeTheModeAndTheSpeedFollows) {
    ASSERT_EQ(useBoard(kFans), 0u);
    // A setter must report success with no outputs. The name and data are printed on failure
    // because all calls share this one line.
    auto set = [&](const char *name, const std::string &data) {
        EXPECT_EQ(call(name, data), R"({"ret":0,"outs":[]})") << name << data;
    };
    auto mode = [&](const char *fanNr) {
        return call("TolviGetFanMode", params({{"fanNr", fanNr}}));
    };

    // Manual: the speed follows the PWM value.
    set("TolviSetFanModeManual", params({{"fanNr", "2"}, {"targetPwm", "51"}}));
    // Fan 2 started in thermal cruise, so setting a PWM value also switches the mode.
    EXPECT_EQ(mode("2"), R"({"ret":0,"outs":[{"i":"fanMode","v":0}]})");
    // 3000 * 51 / 255 = 600.
    EXPECT_EQ(fanSpeed("2"), speed(51, 600));

    // Manual by rpm: the PWM value follows the target, which the top speed limits.
    set("TolviSetFanModeManualRpm", params({{"fanNr", "0"}, {"targetRpm", "1275"}}));
    EXPECT_EQ(mode("0"), R"({"ret":0,"outs":[{"i":"fanMode","v":1}]})");
    // The exact PWM would be 1275 * 255 / 2550 = 127.5, rounded to 128. The speed stays at the
    // target and is not worked out again from the rounded PWM, which would give 1280.
    EXPECT_EQ(fanSpeed("0"), speed(128, 1275));
    set("TolviSetFanModeManualRpm", params({{"fanNr", "0"}, {"targetRpm", "9000"}}));
    EXPECT_EQ(fanSpeed("0"), speed(255, 2550));
    set("TolviSetFanModeManualRpm", params({{"fanNr", "0"}, {"targetRpm", "-5"}}));
    // A negative target stops the fan instead of wrapping round to a huge unsigned speed.
    EXPECT_EQ(fanSpeed("0"), speed(0, 0));

    // Thermal cruise at 40 degrees: slowest below the band, full above it.
    const std::pair<const char *, const char *> cruise[] = {{"70", "5"}, {"40", "0"}};
    // The first pair puts the band at 65 to 75, well above the 40 degrees measured. The second
    // shrinks it to the single point 40, where the temperature sits exactly on the edge and still
    // counts as slowest. PWM 64 gives 2550 * 64 / 255 = 640 rpm.
    for (const auto &[target, tolerance] : cruise) {
        set("TolviSetFanModeThermalCruise",
            params({{"fanNr", "0"}, {"targetTemp", target}, {"toleranceTemp", tolerance}}));
        EXPECT_EQ(fanSpeed("0"), speed(64, 640)) << target << " " << tolerance;
    }
    set("TolviSetFanModeThermalCruise",
        params({{"fanNr", "0"}, {"targetTemp", "10"}, {"toleranceTemp", "5"}}));
    // The band is 5 to 15 here, so 40 degrees is above it.
    EXPECT_EQ(fanSpeed("0"), speed(255, 2550));
    set("TolviSetFanModeThermalCruise",
        params({{"fanNr", "0"}, {"targetTemp", "40"}, {"toleranceTemp", "-10"}}));
    // A tolerance of -10 acts like 10: the band is again 30 to 50 with 40 in the middle, which
    // gives PWM 160 and 1600 rpm.
    EXPECT_EQ(fanSpeed("0"), speed(160, 1600));
    EXPECT_EQ(mode("0"), R"({"ret":0,"outs":[{"i":"fanMode","v":2}]})");

    // The CPU fan is fan 1, the system fan fan 0.
    set("TolviSetCpuFanSpeed", params({{"cpuFanSpeedPwm", "51"}}));
    EXPECT_EQ(mode("1"), R"({"ret":0,"outs":[{"i":"fanMode","v":0}]})");
    // The same PWM 51 that gave fan 2 600 rpm gives 5100 * 51 / 255 = 1020 here, because the top
    // speed is the fan's own.
    EXPECT_EQ(fanSpeed("1"), speed(51, 1020));
    EXPECT_EQ(call("TolviGetCpuFanSpeed"), R"({"ret":0,"outs":[{"i":"cpuFanRpm","v":1020}]})");
    set("TolviSetCpuFanSpeedRpm", params({{"cpuFanSpeedRpm", "2550"}}));
    // 2550 is half of this fan's top speed, so the PWM is again 127.5 rounded to 128.
    EXPECT_EQ(fanSpeed("1"), speed(128, 2550));
    set("TolviSetSystemFanSpeedRpm", params({{"systemFanSpeedRpm", "500"}}));
    EXPECT_EQ(mode("0"), R"({"ret":0,"outs":[{"i":"fanMode","v":1}]})");
    EXPECT_EQ(call("TolviGetSystemFanSpeed"), R"({"ret":0,"outs":[{"i":"systemFanRpm","v":500}]})");
    set("TolviSetSystemFanSpeed", params({{"systemFanSpeedPwm", "255"}}));
    EXPECT_EQ(fanSpeed("0"), speed(255, 2550));

    // The list shows the fans as they now run.
    std::string list = call("TolviGetFanList", params({{"fanCount", "2"}}));
    // Fan 1 also runs at 2550 rpm now, but at PWM 128, so this text can match fan 0 alone. Its
    // powerMode is still the 1 from the board file: the setters leave it as it was.
    EXPECT_NE(
        list.find(
            R"({"i":"rpm","v":2550},{"i":"pwm","v":255},{"i":"powerMode","v":1},{"i":"method","v":0})"),
        std::string::npos)
        << list;

    // A fan the board does not have.
    EXPECT_EQ(call("TolviSetFanModeManual", params({{"fanNr", "3"}, {"targetPwm", "1"}})),
              R"({"ret":65538,"outs":[]})");
}

// Sensor 0 swings by 10 around 40, which keeps it within the band of 30 to 50, so fan 0 should
// pass through many speeds between slowest and full.
TEST_F(FanCalls, CruisingFanFollowsAMovingTemperature) {
    ASSERT_EQ(useBoard(R"({"fans": [{"maxRpm": 2550, "mode": 2, "targetTemp": 40,
                                      "toleranceTemp": 10, "tempSensor": 0},
                                     {"maxRpm": 2550, "mode": 2, "tempSensor": 5}],
                           "tempSensors": [{"value": 40, "swing": 10, "period": 1}]})"),
              0u);
    // Until three speeds were seen: on a loaded machine the samples of a
    // fixed time may be too few to see one change.
    std::set<std::string> speeds;
    // The 30 seconds are an upper limit for a stuck fan. The loop ends as soon as the third speed
    // is seen.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (speeds.size() < 3 && std::chrono::steady_clock::now() < end) {
        std::string reply = fanSpeed("0");
        // Without this check, differing error replies would be counted as speeds.
        ASSERT_TRUE(reply.starts_with(R"({"ret":0,"outs":[{"i":"pwm","v":)")) << reply;
        // The set keeps distinct replies, so reading the same speed twice adds nothing.
        speeds.insert(reply);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(speeds.size(), 3u);
    // A fan whose sensor is missing runs at full speed.
    EXPECT_EQ(fanSpeed("1"), speed(255, 2550));
}

// One role points below the first fan and the other past the last. Readers and setters must both
// answer 65538, the same status as for a fan number that is out of range.
TEST_F(FanCalls, RoleFansTheBoardLacksAreNoDevice) {
    ASSERT_EQ(useBoard(R"({"cpuFan": -1, "systemFan": 9})"), 0u);
    for (const char *name : {"TolviGetCpuFanSpeed", "TolviGetSystemFanSpeed"})
        EXPECT_EQ(call(name), R"({"ret":65538,"outs":[]})") << name;
    EXPECT_EQ(call("TolviSetCpuFanSpeed", params({{"cpuFanSpeedPwm", "1"}})),
              R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviSetSystemFanSpeedRpm", params({{"systemFanSpeedRpm", "1"}})),
              R"({"ret":65538,"outs":[]})");
}

TEST_F(FanCalls, ParameterCountAndBadParameters) {
    ASSERT_EQ(useBoard(kFans), 0u);
    EXPECT_EQ(call("TolviSetFanModeThermalCruise", params({{"fanNr", "0"}, {"targetTemp", "40"}})),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":3}})");
    // An empty list gets the "bad or empty" error and not the count error, even though its length
    // is what is wrong.
    EXPECT_EQ(call("TolviGetFanSpeed", "[]"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})");
    EXPECT_EQ(call("TolviGetCpuFanSpeed", params({{"fanNr", "0"}})),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    // Each row has the right number of entries, so it passes the count check and fails when an
    // entry is read. The faults are wrong order, a name belonging to another call, a single letter
    // in the wrong case, and values that are reals, strings or null.
    const std::pair<const char *, std::string> bad[] = {
        // The right entries in another order.
        {"TolviSetFanModeManual", params({{"targetPwm", "1"}, {"fanNr", "0"}})},
        {"TolviSetFanModeManualRpm", params({{"fanNr", "0"}, {"targetPwm", "1"}})},
        {"TolviSetFanModeThermalCruise",
         params({{"fanNr", "0"}, {"toleranceTemp", "5"}, {"targetTemp", "40"}})},
        {"TolviSetFanModeThermalCruise",
         params({{"fanNr", "0"}, {"targetTemp", "40.0"}, {"toleranceTemp", "5"}})},
        {"TolviSetCpuFanSpeed", params({{"cpuFanSpeedPwm", "\"255\""}})},
        {"TolviSetCpuFanSpeedRpm", params({{"cpuFanSpeedPwm", "255"}})},
        {"TolviSetSystemFanSpeed", params({{"systemFanSpeedPwm", "null"}})},
        {"TolviSetSystemFanSpeedRpm", params({{"systemfanSpeedRpm", "1"}})},
        {"TolviGetFanSpeed", params({{"fanNr", "1.0"}})},
        {"TolviGetFanMode", params({{"fanCount", "1"}})},
        {"TolviGetFanList", params({{"fanCount", "\"3\""}})},
    };
    for (const auto &[name, data] : bad)
        EXPECT_EQ(call(name, data), R"({"ret":65543,"outs":[]})") << name << data;
    EXPECT_EQ(trace().size(), 0u);  // not one library call
}

// inject is one member of the board's "inject" object without the outer braces, and reply is the
// complete text expected back.
struct InjectedCase {
    const char *inject;
    const char *name;
    std::string data;
    const char *reply;
};

// Outputs are narrowed like inputs: PWM 300 comes back as 44, method 256 as 0, and a fan mode of
// -1 as 255. The status decides whether they are reported at all: with 0 and 16 they are, with 4
// and 65538 "outs" stays empty even though the library supplied values.
TEST_F(FanCalls, ReportWhatTheLibraryReturned) {
    const InjectedCase cases[] = {
        // The top bit of a speed: unsigned in the record, signed from TolviGetFanSpeed.
        {R"("TolviGetFanList": {"out": [[{"name": "F", "rpm": 2147483648, "pwm": 300,
                                          "powerMode": 255, "method": 256}]]})",
         "TolviGetFanList", params({{"fanCount", "1"}}),
         R"({"ret":0,"outs":[{"i":"fans","v":[[{"i":"name","v":"F"},{"i":"rpm","v":2147483648},{"i":"pwm","v":44},{"i":"powerMode","v":255},{"i":"method","v":0}]]}]})"},
        {R"("TolviGetFanSpeed": {"status": 16, "out": [300, 2147483648]})", "TolviGetFanSpeed",
         params({{"fanNr", "0"}}),
         R"({"ret":16,"outs":[{"i":"pwm","v":44},{"i":"rpm","v":-2147483648}]})"},
        {R"("TolviGetFanSpeed": {"status": 65538, "out": [1, 2]})", "TolviGetFanSpeed",
         params({{"fanNr", "0"}}), R"({"ret":65538,"outs":[]})"},
        {R"("TolviGetFanMode": {"status": 16, "out": [-1]})", "TolviGetFanMode",
         params({{"fanNr", "0"}}), R"({"ret":16,"outs":[{"i":"fanMode","v":255}]})"},
        {R"("TolviGetFanCount": {"status": 16, "out": [-2]})", "TolviGetFanCount", "[]",
         R"({"ret":16,"outs":[{"i":"fanCount","v":-2}]})"},
        {R"("TolviGetCpuFanSpeed": {"out": [4294967295]})", "TolviGetCpuFanSpeed", "[]",
         R"({"ret":0,"outs":[{"i":"cpuFanRpm","v":-1}]})"},
        {R"("TolviGetSystemFanSpeed": {"status": 4, "out": [1]})", "TolviGetSystemFanSpeed", "[]",
         R"({"ret":4,"outs":[]})"},
        // Setters never report outputs, whatever the status.
        {R"("TolviSetFanModeManual": {"status": 16})", "TolviSetFanModeManual",
         params({{"fanNr", "0"}, {"targetPwm", "1"}}), R"({"ret":16,"outs":[]})"},
        {R"("TolviSetFanModeThermalCruise": {"status": 7})", "TolviSetFanModeThermalCruise",
         params({{"fanNr", "0"}, {"targetTemp", "1"}, {"toleranceTemp", "1"}}),
         R"({"ret":7,"outs":[]})"},
        {R"("TolviSetCpuFanSpeedRpm": {"status": 4294967295})", "TolviSetCpuFanSpeedRpm",
         params({{"cpuFanSpeedRpm", "1"}}), R"({"ret":-1,"outs":[]})"},
    };
    for (const InjectedCase &c : cases) {
        // Loading a board for each row keeps the injected result of one row from reaching the
        // next.
        ASSERT_EQ(useBoard(std::string(R"({"inject": {)") + c.inject + "}}"), 0u) << c.inject;
        EXPECT_EQ(call(c.name, c.data), c.reply) << c.inject;
    }
}

// PWM 255 runs the fan at its top speed of 4294967295. All 32 bits are set, so the signed reading
// is -1, while the list keeps the unsigned value.
TEST_F(FanCalls, FullSpeedOfAnUnsignedFieldReadsNegativeFromTheSpeedCall) {
    ASSERT_EQ(useBoard(R"({"fans": [{"maxRpm": 4294967295, "mode": 0, "pwm": 255}]})"), 0u);
    EXPECT_EQ(fanSpeed("0"), speed(255, -1));
    std::string list = call("TolviGetFanList", params({{"fanCount", "1"}}));
    EXPECT_NE(list.find(R"({"i":"rpm","v":4294967295})"), std::string::npos) << list;
}

TEST_F(FanCalls, BadBoardMembersAreReported) {
    // Each message starts with the path of the offending member. In the row with two fans the
    // index is 1, because the empty first fan is valid.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"fans": {}})", "fans: expected an array"},
        {R"({"fans": [1]})", "fans[0]: expected an object"},
        {R"({"fans": [{}, {"mode": 3}]})", "fans[1].mode: expected an integer from 0 to 2"},
        {R"({"fans": [{"mode": "manual"}]})", "fans[0].mode: expected an integer from 0 to 2"},
        {R"({"fans": [{"pwm": 256}]})", "fans[0].pwm: expected an integer from 0 to 255"},
        {R"({"fans": [{"maxRpm": -1}]})",
         "fans[0].maxRpm: expected an integer from 0 to 4294967295"},
        {R"({"fans": [{"name": 5}]})", "fans[0].name: expected a string"},
        {R"({"fans": [{"tempSensor": 0.5}]})", "fans[0].tempSensor: expected an integer"},
        {R"({"cpuFan": "first"})", "cpuFan: expected an integer"},
    };
    for (const auto &[board, message] : cases) {
        std::string said = refusalOf(board);
        // The newline ties the message to the start of a line, so a longer path that merely ends
        // in the same words does not match.
        EXPECT_NE(said.find(std::string("\n") + message), std::string::npos)
            << board << " said: " << said;
    }
}

// An empty fan object is filled in member by member, with a name made from its index. This differs
// from leaving out "fans" altogether, which gives the three demo fans. 1506 rpm at PWM 128 fits a
// top speed of 3000: 3000 * 128 / 255 = 1505.9.
TEST_F(FanCalls, FansLeftOutOfABoardFileTakeDefaults) {
    ASSERT_EQ(useBoard(R"({"fans": [{}]})"), 0u);
    EXPECT_EQ(
        call("TolviGetFanList", params({{"fanCount", "1"}})),
        R"({"ret":0,"outs":[{"i":"fans","v":[[{"i":"name","v":"Fan 0"},{"i":"rpm","v":1506},{"i":"pwm","v":128},{"i":"powerMode","v":1},{"i":"method","v":0}]]}]})");
}

}  // namespace
}  // namespace tolvi::test
