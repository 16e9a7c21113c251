// The record-list procedure that every list call shares, shown through the
// temperature sensor list: the client's count is checked against its bound,
// handed to the library with a zero-filled buffer, and reported in full.
#include <string>

#include "call_shapes.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using RecordList = SimBoard;

// Three sensors that stand still, so that replies compare whole.
const char *const kThreeSensors = R"({"tempSensors": [
    {"name": "A", "value": 10}, {"name": "B", "value": -4}, {"name": "C", "value": 30}]})";

std::string countOf(const std::string &value) {
    return R"([{"i": "tempSensorCount", "v": )" + value + "}]";
}

// The number of records in a reply's list.
size_t listLength(const std::string &reply) {
    json_error_t error;
    JsonPtr value(json_loads(reply.c_str(), 0, &error));
    json_t *outs = json_object_get(value.get(), "outs");
    return json_array_size(json_object_get(json_array_get(outs, 0), "v"));
}

TEST_F(RecordList, ReportsEveryRecordAskedForEvenWhenTheLibraryFillsFewer) {
    ASSERT_EQ(useBoard(kThreeSensors), 0u);
    EXPECT_EQ(
        call("TolviGetTempSensorList", countOf("5")),
        R"({"ret":0,"outs":[{"i":"tempSensors","v":[)"
        R"([{"i":"name","v":"A"},{"i":"value","v":10}],[{"i":"name","v":"B"},{"i":"value","v":-4}],)"
        R"([{"i":"name","v":"C"},{"i":"value","v":30}],[{"i":"name","v":""},{"i":"value","v":0}],)"
        R"([{"i":"name","v":""},{"i":"value","v":0}]]}]})");
    EXPECT_EQ(lastArgs("TolviGetTempSensorList"), R"([0,"out",5])");

    EXPECT_EQ(
        call("TolviGetTempSensorList", countOf("1")),
        R"({"ret":0,"outs":[{"i":"tempSensors","v":[[{"i":"name","v":"A"},{"i":"value","v":10}]]}]})");
    EXPECT_EQ(call("TolviGetTempSensorList", countOf("0")),
              R"({"ret":0,"outs":[{"i":"tempSensors","v":[]}]})");
    EXPECT_EQ(lastArgs("TolviGetTempSensorList"), R"([0,"out",0])");
}

TEST_F(RecordList, CountIsBoundedAt512BeforeTheLibraryIsCalled) {
    ASSERT_EQ(useBoard(kThreeSensors), 0u);
    std::string reply = call("TolviGetTempSensorList", countOf("512"));
    EXPECT_EQ(lastArgs("TolviGetTempSensorList"), R"([0,"out",512])");
    EXPECT_EQ(listLength(reply), 512u) << reply.substr(0, 80);

    // Taken as unsigned 32 bits: every negative count is above the bound.
    for (const char *count : {"513", "-1", "-512", "2147483648", "4294967295", "1000000"}) {
        clearTrace();
        EXPECT_EQ(call("TolviGetTempSensorList", countOf(count)), R"({"ret":12,"outs":[]})")
            << count;
        EXPECT_EQ(trace().size(), 0u) << count;
    }

    // Only the low 32 bits count: 2^32 + 1 is 1.
    reply = call("TolviGetTempSensorList", countOf("4294967297"));
    EXPECT_EQ(lastArgs("TolviGetTempSensorList"), R"([0,"out",1])");
    EXPECT_EQ(listLength(reply), 1u) << reply;
}

TEST_F(RecordList, BadCountIsABadParameterWithoutALibraryCall) {
    ASSERT_EQ(useBoard(kThreeSensors), 0u);
    for (const char *data :
         {R"([{"i": "tempSensorCount", "v": 3.0}])", R"([{"i": "tempSensorCount", "v": "3"}])",
          R"([{"i": "tempSensorCount", "v": null}])", R"([{"i": "TempSensorCount", "v": 3}])",
          R"([{"i": "voltageSensorCount", "v": 3}])", R"([{"v": 3}])", "[3]"}) {
        EXPECT_EQ(call("TolviGetTempSensorList", data), R"({"ret":65543,"outs":[]})") << data;
    }
    EXPECT_EQ(trace().size(), 0u);
    EXPECT_EQ(call("TolviGetTempSensorList", "[]"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})");
    EXPECT_EQ(call("TolviGetTempSensorList", R"([{"i": "tempSensorCount", "v": 1}, 2])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":1}})");
}

TEST_F(RecordList, LibraryGetsAZeroFilledBuffer) {
    // The injected records set only some fields: the rest show what the
    // library was handed.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviGetTempSensorList": {"out": [
                  [{"name": "named only"}, {"value": -40}]]}}})"),
              0u);
    EXPECT_EQ(
        call("TolviGetTempSensorList", countOf("3")),
        R"({"ret":0,"outs":[{"i":"tempSensors","v":[)"
        R"([{"i":"name","v":"named only"},{"i":"value","v":0}],[{"i":"name","v":""},{"i":"value","v":-40}],)"
        R"([{"i":"name","v":""},{"i":"value","v":0}]]}]})");
}

TEST_F(RecordList, OnlyReportingStatusesReportTheList) {
    const std::pair<const char *, const char *> cases[] = {
        {"16",
         R"({"ret":16,"outs":[{"i":"tempSensors","v":[[{"i":"name","v":"x"},{"i":"value","v":1}]]}]})"},
        {"5", R"({"ret":5,"outs":[]})"},
        {"65538", R"({"ret":65538,"outs":[]})"},
        {"4294967295", R"({"ret":-1,"outs":[]})"},
    };
    for (const auto &[status, reply] : cases) {
        ASSERT_EQ(useBoard(std::string(R"({"inject": {"TolviGetTempSensorList": {"status": )") +
                           status + R"(, "out": [[{"name": "x", "value": 1}]]}}})"),
                  0u);
        EXPECT_EQ(call("TolviGetTempSensorList", countOf("1")), reply) << status;
    }
}

// A list call with a parameter besides its count, as the SMART attribute list
// has: the bound decides before a bad parameter does.
int listCalls = 0;
uint32_t groupList(uint32_t, int32_t, SensorRecord *records, int32_t count) {
    listCalls++;
    for (int32_t i = 0; i < count; i++) records[i].value = i + 1;
    return 0;
}

constexpr CallRow kGroupList =
    call<&groupList>("GroupList", param<int32_t>("groupNr"),
                     records<SensorRecord>("items", "itemCount"), count("itemCount"));

std::string runGroupList(const std::string &data) {
    json_error_t error;
    JsonPtr value(json_loads(data.c_str(), 0, &error));
    return compact(runCall(kGroupList, value.get()).get());
}

TEST(RecordListOrder, BoundIsTestedBeforeOtherParameters) {
    listCalls = 0;
    EXPECT_EQ(runGroupList(R"([{"i": "groupNr", "v": "one"}, {"i": "itemCount", "v": 513}])"),
              R"({"ret":12,"outs":[]})");
    EXPECT_EQ(runGroupList(R"([{"i": "groupNr", "v": 1}, {"i": "itemCount", "v": -1}])"),
              R"({"ret":12,"outs":[]})");
    EXPECT_EQ(runGroupList(R"([{"i": "groupNr", "v": "one"}, {"i": "itemCount", "v": 2}])"),
              R"({"ret":65543,"outs":[]})");
    // Swapped entries: both are bad, and the count reads as 0.
    EXPECT_EQ(runGroupList(R"([{"i": "itemCount", "v": 513}, {"i": "groupNr", "v": 1}])"),
              R"({"ret":65543,"outs":[]})");
    EXPECT_EQ(listCalls, 0);
    EXPECT_EQ(
        runGroupList(R"([{"i": "groupNr", "v": 1}, {"i": "itemCount", "v": 2}])"),
        R"({"ret":0,"outs":[{"i":"items","v":[[{"i":"name","v":""},{"i":"value","v":1}],[{"i":"name","v":""},{"i":"value","v":2}]]}]})");
    EXPECT_EQ(listCalls, 1);
}

}  // namespace
}  // namespace tolvi::test
