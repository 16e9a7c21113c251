// The whole call index: every name reaches its own row, which demands its own
// number of parameter entries.
#include <set>
#include <string>

#include "dispatcher.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

// One call and the number of parameter entries it demands.
struct IndexCase {
    const char *name;
    size_t params;
};

// Both tests below draw on this table, so a new call needs a row here and a higher total in the
// first test. The order of the rows does not matter to either.
const IndexCase kIndex[] = {
    {"TolviGetLibVersion", 0},
    {"TolviGetBoardInfo", 0},
    {"TolviGetBootCounter", 0},
    {"TolviSystemUpTime", 0},
    {"TolviGetIntruderStatus", 0},
    {"TolviResetIntruderStatus", 0},
    {"TolviGetCpuInfo", 0},
    {"TolviGetCpuFreq", 1},
    {"TolviGetCpuPerformance", 0},
    {"TolviSetCpuPerformance", 1},
    {"TolviGetMemoryInfo", 0},
    {"TolviGetMemoryModuleCount", 0},
    {"TolviGetMemoryModuleInfo", 1},
    {"TolviPerformanceStateCaps", 0},
    {"TolviGetPerformanceState", 0},
    {"TolviSetPerformanceState", 1},
    {"TolviGetPerformanceStateDescription", 1},
    {"TolviGetDiskDriveCount", 0},
    {"TolviGetDiskDriveList", 1},
    {"TolviGetDiskDrivePartitionCount", 0},
    {"TolviGetDiskDrivePartitionList", 1},
    {"TolviGetDiskDriveSMARTAttrCount", 1},
    {"TolviGetDiskDriveSMARTAttrs", 2},
    {"TolviGetBatteryCount", 0},
    {"TolviGetBatteryInfo", 1},
    {"TolviGetBatteryState", 1},
    {"TolviGetTempSensorCount", 0},
    {"TolviGetTempSensorList", 1},
    {"TolviGetTempSensorValue", 1},
    {"TolviGetCpuTemp", 1},
    {"TolviGetChipsetTemp", 0},
    {"TolviGetSystemTemp", 0},
    {"TolviGetVoltageSensorCount", 0},
    {"TolviGetVoltageSensorList", 1},
    {"TolviGetVoltageSensorValue", 1},
    {"TolviGetFanCount", 0},
    {"TolviGetFanList", 1},
    {"TolviGetFanSpeed", 1},
    {"TolviGetFanMode", 1},
    {"TolviSetFanModeManual", 2},
    {"TolviSetFanModeManualRpm", 2},
    {"TolviSetFanModeThermalCruise", 3},
    {"TolviGetCpuFanSpeed", 0},
    {"TolviSetCpuFanSpeed", 1},
    {"TolviSetCpuFanSpeedRpm", 1},
    {"TolviGetSystemFanSpeed", 0},
    {"TolviSetSystemFanSpeed", 1},
    {"TolviSetSystemFanSpeedRpm", 1},
    {"TolviGetDisplayCount", 0},
    {"TolviGetBacklightValue", 1},
    {"TolviSetBacklightValue", 2},
    {"TolviGetNetworkDeviceCount", 0},
    {"TolviGetNetworkDeviceList", 1},
    {"TolviGetPciDeviceCount", 0},
    {"TolviGetPciDeviceList", 1},
    {"TolviGetStorageCount", 0},
    {"TolviGetStorageSize", 1},
    {"TolviStorageRead", 3},
    {"TolviStorageWrite", 4},
    {"TolviGetI2cBusCount", 0},
    {"TolviI2cWrite", 5},
    {"TolviI2cRead", 5},
    {"TolviI2cXfer", 5},
    {"TolviI2cProbe", 4},
    {"TolviGetSpiBusCount", 0},
    {"TolviSpiXfer", 7},
    {"TolviGetSmbusCount", 0},
    {"TolviSmbusQuickCommand", 3},
    {"TolviSmbusSendByte", 3},
    {"TolviSmbusReceiveByte", 2},
    {"TolviSmbusWriteByte", 4},
    {"TolviSmbusReadByte", 3},
    {"TolviSmbusWriteWord", 4},
    {"TolviSmbusReadWord", 3},
    {"TolviSmbusWriteBlock", 5},
    {"TolviSmbusReadBlock", 4},
    {"TolviGpioGetCount", 0},
    {"TolviGpioGetDirectionCaps", 1},
    {"TolviGpioGetDirection", 1},
    {"TolviGpioSetDirection", 2},
    {"TolviGpioGetLevel", 1},
    {"TolviGpioSetLevel", 2},
    {"TolviWatchdogGetCap", 0},
    {"TolviWatchdogEnable", 1},
    {"TolviWatchdogDisable", 0},
    {"TolviWatchdogTrigger", 0},
    {"TolviSetSystemState", 1},
};

// Compares the two lists as sets, which shows a name missing on either side whatever the order.
TEST(CallIndexTable, NamesTheWholeIndex) {
    std::set<std::string> table, index;
    for (const IndexCase &c : kIndex) table.insert(c.name);
    for (const IndexEntry &entry : callIndex()) index.insert(std::string(entry.name));
    // A set folds repeated names, so a row entered twice, or one put in place of another, would
    // show up here as a smaller total.
    EXPECT_EQ(table.size(), 87u);
    EXPECT_EQ(table, index);
}

// Builds an array of n equal entries: 0 gives "[]" and 2 gives two objects with a comma between
// them. The name "x" is a dummy, as the tests care about the number of entries alone.
std::string entries(size_t n) {
    std::string data = "[";
    for (size_t i = 0; i < n; i++) data += std::string(i ? "," : "") + R"({"i": "x", "v": 0})";
    return data + "]";
}

class CallIndexWalk : public SimBoard, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(CallIndexWalk, ReachesItsOwnHandler) {
    const IndexCase &c = GetParam();
    ASSERT_EQ(useBoard("{}"), 0u);
    // One entry too many is refused before names are looked at, and the error states the number
    // the row expects. This tells the row's own count even for calls that change the board.
    EXPECT_EQ(call(c.name, entries(c.params + 1)),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":)" +
                  std::to_string(c.params) + "}}");
    if (c.params > 0) {
        EXPECT_EQ(call(c.name, "[]"),
                  R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})");
        // Checked after both refusals, so it shows that neither of them reached the library.
        EXPECT_TRUE(trace().empty());
    } else {
        // Without parameters the call runs: exactly its own library function.
        std::string reply = call(c.name, "[]");
        // The status itself is left open; what matters is that the call ran and answered with one.
        EXPECT_TRUE(reply.starts_with(R"({"ret":)")) << reply;
        std::vector<std::string> lines = trace();
        // A single line also shows that the refused call above left no trace. It is an assertion
        // because the next check reads the first line.
        ASSERT_EQ(lines.size(), 1u);
        // The closing quote and comma end the name, so TolviGetPerformanceState cannot be mistaken
        // for TolviGetPerformanceStateDescription.
        EXPECT_TRUE(lines[0].starts_with(std::string(R"({"call":")") + c.name + "\",")) << lines[0];
    }
}

// Tests are named after their calls, so a failure names the call. Test names must be unique and
// made of letters, digits or underscores, which the call names are.
INSTANTIATE_TEST_SUITE_P(Names, CallIndexWalk, ::testing::ValuesIn(kIndex),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvi::test
