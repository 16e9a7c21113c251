// The temperature and voltage sensor calls, through the dispatcher and the
// simulated library.
#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using SensorCalls = SimBoard;

// Readings that stand still; the CPU temperature is sensor C, the chipset's
// sensor A, and the system temperature names no sensor.
const char *const kStillBoard = R"({
    "tempSensors": [{"name": "A", "value": 10}, {"name": "B", "value": -4},
                    {"name": "C", "value": 30}],
    "cpuTempSensors": [2], "chipsetTempSensor": 0, "systemTempSensor": 7,
    "voltageSensors": [{"name": "+3.3V", "value": 3300}, {"name": "VBAT", "value": 2990}]})";

// The value is pasted in as raw JSON, so the caller chooses its type: 1 gives [{"i":
// "tempSensorNr", "v": 1}], while a string must bring its own quotes and null stays a JSON null.
// Nothing is escaped.
std::string one(const char *name, const char *value) {
    return std::string(R"([{"i": ")") + name + R"(", "v": )" + value + "}]";
}

// The integer that a reply reports first; a sentinel when it reports none.
int64_t firstValue(const std::string &reply) {
    // Jansson's getters take a null value and hand null on, so a reply that is not JSON, lacks
    // "outs" or has it empty falls through to INT64_MIN. That lies below the ranges the callers
    // test, so a failed call cannot pass for a reading.
    json_error_t error;
    JsonPtr value(json_loads(reply.c_str(), 0, &error));
    // The entry and its value are borrowed from the tree that the JsonPtr owns; they must not be
    // released here or used after it is gone.
    json_t *entry = json_array_get(json_object_get(value.get(), "outs"), 0);
    json_t *v = json_object_get(entry, "v");
    return json_is_integer(v) ? json_integer_value(v) : INT64_MIN;
}

struct CallCase {
    const char *name;
    // Held as a std::string because one() returns a temporary, which a bare pointer would outlive;
    // the other members point at literals.
    std::string data;
    const char *reply;
    const char *args;  // what the library received
};

// Each row checks both ends of a call: the reply, and the arguments after narrowing to the
// library's types. The CPU number is an index into cpuTempSensors, so CPU 0 leads to sensor 2,
// which reads 30. Number 4294967295 arrives as -1 and is answered with 65538, as is the system
// temperature, whose sensor 7 is not among the three described.
TEST_F(SensorCalls, ReportWhatTheBoardReads) {
    ASSERT_EQ(useBoard(kStillBoard), 0u);
    // An index one past the end (3 of 3 sensors) and a negative one both reach the library, so it
    // is the library and not the dispatcher that refuses them.
    const CallCase cases[] = {
        {"TolviGetTempSensorCount", "[]", R"({"ret":0,"outs":[{"i":"tempSensorCount","v":3}]})",
         R"([0,"out"])"},
        {"TolviGetTempSensorValue", one("tempSensorNr", "1"),
         R"({"ret":0,"outs":[{"i":"tempSensorValue","v":-4}]})", R"([0,1,"out"])"},
        // Low 32 bits: 2^32 + 2 reaches the library as 2.
        {"TolviGetTempSensorValue", one("tempSensorNr", "4294967298"),
         R"({"ret":0,"outs":[{"i":"tempSensorValue","v":30}]})", R"([0,2,"out"])"},
        {"TolviGetTempSensorValue", one("tempSensorNr", "3"), R"({"ret":65538,"outs":[]})",
         R"([0,3,"out"])"},
        {"TolviGetCpuTemp", one("cpuNr", "0"), R"({"ret":0,"outs":[{"i":"cpuTemp","v":30}]})",
         R"([0,0,"out"])"},
        {"TolviGetCpuTemp", one("cpuNr", "4294967295"), R"({"ret":65538,"outs":[]})",
         R"([0,-1,"out"])"},
        {"TolviGetChipsetTemp", "[]", R"({"ret":0,"outs":[{"i":"chipsetTemp","v":10}]})",
         R"([0,"out"])"},
        {"TolviGetSystemTemp", "[]", R"({"ret":65538,"outs":[]})", R"([0,"out"])"},
        {"TolviGetVoltageSensorCount", "[]",
         R"({"ret":0,"outs":[{"i":"voltageSensorCount","v":2}]})", R"([0,"out"])"},
        {"TolviGetVoltageSensorList", one("voltageSensorCount", "2"),
         R"({"ret":0,"outs":[{"i":"voltageSensors","v":[[{"i":"name","v":"+3.3V"},{"i":"value","v":3300}],[{"i":"name","v":"VBAT"},{"i":"value","v":2990}]]}]})",
         R"([0,"out",2])"},
        {"TolviGetVoltageSensorValue", one("voltageSensorNr", "1"),
         R"({"ret":0,"outs":[{"i":"voltageSensorValue","v":2990}]})", R"([0,1,"out"])"},
        {"TolviGetVoltageSensorValue", one("voltageSensorNr", "-1"), R"({"ret":65538,"outs":[]})",
         R"([0,-1,"out"])"},
    };
    for (const CallCase &c : cases) {
        // Several rows call the same function. Without an empty trace, a row whose call never
        // reached the library could match the arguments left by an earlier row.
        clearTrace();
        EXPECT_EQ(call(c.name, c.data), c.reply) << c.name << " " << c.data;
        EXPECT_EQ(lastArgs(c.name), c.args) << c.name << " " << c.data;
    }
}

TEST_F(SensorCalls, DemoBoardReadingsArePlausible) {
    // The demo board's readings move, so they are checked against ranges, while the sensor counts
    // are fixed and compared exactly.
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetTempSensorCount"),
              R"({"ret":0,"outs":[{"i":"tempSensorCount","v":4}]})");
    EXPECT_EQ(call("TolviGetVoltageSensorCount"),
              R"({"ret":0,"outs":[{"i":"voltageSensorCount","v":5}]})");
    int64_t cpu = firstValue(call("TolviGetCpuTemp", one("cpuNr", "0")));
    EXPECT_TRUE(cpu >= 46 && cpu <= 58) << cpu;
    int64_t chipset = firstValue(call("TolviGetChipsetTemp"));
    EXPECT_TRUE(chipset >= 45 && chipset <= 49) << chipset;
    int64_t system = firstValue(call("TolviGetSystemTemp"));
    EXPECT_TRUE(system >= 35 && system <= 37) << system;
    int64_t vcore = firstValue(call("TolviGetVoltageSensorValue", one("voltageSensorNr", "0")));
    EXPECT_TRUE(vcore >= 1085 && vcore <= 1115) << vcore;
    // The count parameter sets how many records are asked for; 4 matches the sensor count checked
    // above, so no name is cut off.
    std::string list = call("TolviGetTempSensorList", one("tempSensorCount", "4"));
    // The search text includes the closing quote and brace, so "CPU" has to be the whole name and
    // not just the start of a longer one.
    for (const char *name : {"CPU", "Chipset", "System", "DIMM"})
        EXPECT_NE(list.find(std::string(R"({"i":"name","v":")") + name + "\"}"), std::string::npos)
            << list;
}

// The swing is the largest distance from the value in either direction: 20 with swing 10 stays
// within 10 to 30, and 5000 with swing 50 within 4950 to 5050, ends included.
TEST_F(SensorCalls, ReadingsMoveSmoothlyWithinTheirSwing) {
    ASSERT_EQ(useBoard(R"({"tempSensors": [{"name": "T", "value": 20, "swing": 10, "period": 1}],
                           "voltageSensors": [{"name": "V", "value": 5000, "swing": 50,
                                               "period": 1}]})"),
              0u);
    // Until three readings of each were seen, however slowly the machine runs.
    std::set<int64_t> temperatures, voltages;
    // The steady clock is not moved by changes to the system time. The deadline keeps a frozen
    // reading from hanging the test; the size checks after the loop then fail.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop goes on while either set is short, so one quantity may collect more than three
    // values while the other catches up.
    while ((temperatures.size() < 3 || voltages.size() < 3) &&
           std::chrono::steady_clock::now() < end) {
        int64_t t = firstValue(call("TolviGetTempSensorValue", one("tempSensorNr", "0")));
        int64_t v = firstValue(call("TolviGetVoltageSensorValue", one("voltageSensorNr", "0")));
        EXPECT_TRUE(t >= 10 && t <= 30) << t;
        EXPECT_TRUE(v >= 4950 && v <= 5050) << v;
        temperatures.insert(t);
        voltages.insert(v);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(temperatures.size(), 3u);
    EXPECT_GE(voltages.size(), 3u);
}

// Refusals come in stages. A list that is empty or no array, and a wrong number of entries, give
// an "error" object; a right number of entries with a bad name or value gives 65543 in a normal
// reply.
TEST_F(SensorCalls, ParameterCountAndBadParameters) {
    ASSERT_EQ(useBoard(kStillBoard), 0u);
    // The number after "params type" equals Jansson's type code of what was passed: 1 for an
    // array, here an empty one, and 0 for an object.
    EXPECT_EQ(call("TolviGetCpuTemp", "[]"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})");
    EXPECT_EQ(call("TolviGetVoltageSensorValue", "{}"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":0}})");
    EXPECT_EQ(call("TolviGetChipsetTemp", one("x", "1")),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    EXPECT_EQ(call("TolviGetTempSensorValue",
                   R"([{"i": "tempSensorNr", "v": 0}, {"i": "tempSensorNr", "v": 0}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":1}})");
    const std::pair<const char *, std::string> calls[] = {
        {"TolviGetTempSensorValue", "tempSensorNr"},
        {"TolviGetCpuTemp", "cpuNr"},
        {"TolviGetVoltageSensorValue", "voltageSensorNr"},
    };
    for (const auto &[name, param] : calls) {
        std::string upper = param;
        // Turns tempSensorNr into TempSensorNr, to show that parameter names are matched with
        // their case.
        upper[0] = static_cast<char>(std::toupper(upper[0]));
        // Each list has exactly one entry, so it passes the count check and fails on the entry
        // itself. 0.0 is refused although it equals 0, because JSON tells reals from integers.
        for (const std::string &data :
             {one(param.c_str(), "\"0\""), one(param.c_str(), "0.0"), one(param.c_str(), "null"),
              one(upper.c_str(), "0"), one("sensorNr", "0"), std::string(R"([{"v": 0}])"),
              std::string("[0]")})
            EXPECT_EQ(call(name, data), R"({"ret":65543,"outs":[]})") << name << data;
    }
    // The trace has not been cleared since useBoard, so this covers the refusals of both stages
    // above.
    EXPECT_EQ(trace().size(), 0u);  // not one library call
}

// Whatever the library returns is reported as it is: outputs for 0 and 16 only.
TEST_F(SensorCalls, InjectedStatusesAndValues) {
    struct Output {
        const char *name;
        std::string data;
        const char *key;
    };
    const Output calls[] = {
        {"TolviGetTempSensorCount", "[]", "tempSensorCount"},
        {"TolviGetTempSensorValue", one("tempSensorNr", "0"), "tempSensorValue"},
        {"TolviGetCpuTemp", one("cpuNr", "0"), "cpuTemp"},
        {"TolviGetChipsetTemp", "[]", "chipsetTemp"},
        {"TolviGetSystemTemp", "[]", "systemTemp"},
        {"TolviGetVoltageSensorCount", "[]", "voltageSensorCount"},
        {"TolviGetVoltageSensorValue", one("voltageSensorNr", "0"), "voltageSensorValue"},
    };
    for (const auto &[name, data, key] : calls) {
        // The text stops after the function's name and colon. Each use appends the injected object
        // and then two more braces, which close "inject" and the board.
        std::string prefix = std::string(R"({"inject": {")") + name + R"(": )";

        ASSERT_EQ(useBoard(prefix + R"({"status": 16, "out": [-273]}}})"), 0u);
        EXPECT_EQ(call(name, data),
                  std::string(R"({"ret":16,"outs":[{"i":")") + key + R"(","v":-273}]})");
        // 4294967295 is 2^32 - 1; stored in a signed 32-bit out value it reads back as -1.
        ASSERT_EQ(useBoard(prefix + R"({"out": [4294967295]}}})"), 0u);
        EXPECT_EQ(call(name, data),
                  std::string(R"({"ret":0,"outs":[{"i":")") + key + R"(","v":-1}]})");
        // A value is injected along with status 3, so the empty "outs" shows that the status alone
        // holds it back.
        ASSERT_EQ(useBoard(prefix + R"({"status": 3, "out": [1]}}})"), 0u);
        EXPECT_EQ(call(name, data), R"({"ret":3,"outs":[]})") << name;
        // 2147483648 is 2^31, which the reply shows as a signed 32-bit number and therefore as
        // -2147483648.
        ASSERT_EQ(useBoard(prefix + R"({"status": 2147483648}}})"), 0u);
        EXPECT_EQ(call(name, data), R"({"ret":-2147483648,"outs":[]})") << name;
    }
}

TEST_F(SensorCalls, BadBoardMembersAreReported) {
    // The messages give the path to the member, with array positions counted from 0: in [{},
    // {"period": 0}] the second element is named as tempSensors[1].
    const std::pair<const char *, const char *> cases[] = {
        {R"({"tempSensors": {}})", "tempSensors: expected an array"},
        {R"({"voltageSensors": [5]})", "voltageSensors[0]: expected an object"},
        {R"({"tempSensors": [{"name": 1}]})", "tempSensors[0].name: expected a string"},
        {R"({"tempSensors": [{"value": "hot"}]})", "tempSensors[0].value: expected a number"},
        {R"({"tempSensors": [{}, {"period": 0}]})",
         "tempSensors[1].period: expected an integer from 1 to 2147483647"},
        {R"({"voltageSensors": [{"swing": -1}]})",
         "voltageSensors[0].swing: expected an integer from 0 to 2147483647"},
        {R"({"cpuTempSensors": [0, "x"]})", "cpuTempSensors[1]: expected an integer"},
        {R"({"chipsetTempSensor": 1.5})", "chipsetTempSensor: expected an integer"},
    };
    for (const auto &[board, message] : cases) {
        std::string said = refusalOf(board);
        // The leading newline pins the message to the start of a line, so the path must be
        // complete; text may still follow it.
        EXPECT_NE(said.find(std::string("\n") + message), std::string::npos)
            << board << " said: " << said;
    }
}

TEST_F(SensorCalls, SensorsLeftUnnamedGetANumberedName) {
    // The number in the made-up name is the sensor's position, counted from 0.
    ASSERT_EQ(useBoard(R"({"tempSensors": [{"value": 5}, {"value": 6}]})"), 0u);
    EXPECT_EQ(
        call("TolviGetTempSensorList", one("tempSensorCount", "2")),
        R"({"ret":0,"outs":[{"i":"tempSensors","v":[[{"i":"name","v":"Temperature 0"},{"i":"value","v":5}],[{"i":"name","v":"Temperature 1"},{"i":"value","v":6}]]}]})");
}

}  // namespace
}  // namespace tolvi::test
