// The display, backlight, network and PCI device calls, through the
// dispatcher and the simulated library.
#include <string>

#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using DisplayNetworkPciCalls = SimBoard;

// The value is given as JSON text and not as an int, so that a test can send numbers that do not
// fit in 32 bits, such as 4294967303.
std::string backlight(int display, const std::string &value) {
    return R"([{"i": "displayNr", "v": )" + std::to_string(display) +
           R"(}, {"i": "backlight", "v": )" + value + "}]";
}

// The steps share one board and build on each other: each read expects what the writes before it
// left there.
TEST_F(DisplayNetworkPciCalls, BacklightReadsBackWhatWasSet) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetDisplayCount"), R"({"ret":0,"outs":[{"i":"displayCount","v":2}]})");
    EXPECT_EQ(call("TolviGetBacklightValue", R"([{"i": "displayNr", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"backlight","v":80}]})");

    // Display 0 starts at 80, so the 35 read back below can come from nothing but this write.
    // Display 1 must keep its own 100.
    EXPECT_EQ(call("TolviSetBacklightValue", backlight(0, "35")), R"({"ret":0,"outs":[]})");
    EXPECT_EQ(lastArgs("TolviSetBacklightValue"), "[0,0,35]");
    EXPECT_EQ(call("TolviGetBacklightValue", R"([{"i": "displayNr", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"backlight","v":35}]})");
    EXPECT_EQ(call("TolviGetBacklightValue", R"([{"i": "displayNr", "v": 1}])"),
              R"({"ret":0,"outs":[{"i":"backlight","v":100}]})");

    // Negative values pass unchanged; larger ones keep their low 32 bits.
    EXPECT_EQ(call("TolviSetBacklightValue", backlight(1, "-5")), R"({"ret":0,"outs":[]})");
    EXPECT_EQ(lastArgs("TolviSetBacklightValue"), "[0,1,-5]");
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1 and the read reaches display 1, where -5
    // was just stored.
    EXPECT_EQ(call("TolviGetBacklightValue", R"([{"i": "displayNr", "v": 4294967297}])"),
              R"({"ret":0,"outs":[{"i":"backlight","v":-5}]})");
    EXPECT_EQ(lastArgs("TolviGetBacklightValue"), R"([0,1,"out"])");
    // 4294967303 is 2^32 + 7 and reaches the library as 7.
    EXPECT_EQ(call("TolviSetBacklightValue", backlight(0, "4294967303")), R"({"ret":0,"outs":[]})");
    EXPECT_EQ(lastArgs("TolviSetBacklightValue"), "[0,0,7]");

    // Only the two displays exist.
    EXPECT_EQ(call("TolviSetBacklightValue", backlight(2, "50")), R"({"ret":65538,"outs":[]})");
    // Display numbers are signed, so -1 arrives as -1 and is refused by the board as a display
    // that does not exist.
    EXPECT_EQ(call("TolviGetBacklightValue", R"([{"i": "displayNr", "v": -1}])"),
              R"({"ret":65538,"outs":[]})");
}

// The disk tests have a struct with this name but other members. The unnamed namespace keeps the
// two apart when both are linked into one program.
struct ParamCase {
    const char *call;
    const char *data;
    const char *reply;
};

class DisplayNetworkPciParams : public SimBoard, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(DisplayNetworkPciParams, RefusedWithoutALibraryCall) {
    const ParamCase &c = GetParam();
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call(c.call, c.data), c.reply);
    // An empty text means the trace has no such call, so the refusal came from the service itself.
    EXPECT_EQ(lastArgs(c.call), "");
}

// Entries must have the right name in the right place: swapped entries give 65543 even though both
// are good by themselves. A string or a real for an integer gives the same status. List counts of
// 513, 600 and -1 give 12. A wrong number of entries gives the error object, with the number the
// call expects. For an empty object the "params type" is 0, where an empty array gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayNetworkPciParams,
    ::testing::Values(
        ParamCase{"TolviSetBacklightValue",
                  R"([{"i": "backlight", "v": 50}, {"i": "displayNr", "v": 0}])",
                  R"({"ret":65543,"outs":[]})"},
        ParamCase{"TolviSetBacklightValue",
                  R"([{"i": "displayNr", "v": 0}, {"i": "backlight", "v": "50"}])",
                  R"({"ret":65543,"outs":[]})"},
        ParamCase{"TolviSetBacklightValue", R"([{"i": "displayNr", "v": 0}])",
                  R"({"error":"wrong parameters nubmer","errorMsg":{"expected":2}})"},
        ParamCase{"TolviGetBacklightValue", R"([{"i": "displayNr", "v": 0.5}])",
                  R"({"ret":65543,"outs":[]})"},
        ParamCase{"TolviGetDisplayCount", R"([{"i": "displayCount", "v": 1}])",
                  R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})"},
        ParamCase{"TolviGetNetworkDeviceList", R"([{"i": "networkDeviceCount", "v": 513}])",
                  R"({"ret":12,"outs":[]})"},
        ParamCase{"TolviGetNetworkDeviceList", R"([{"i": "networkDeviceCount", "v": -1}])",
                  R"({"ret":12,"outs":[]})"},
        ParamCase{"TolviGetPciDeviceList", R"([{"i": "pciDeviceCount", "v": 600}])",
                  R"({"ret":12,"outs":[]})"},
        ParamCase{"TolviGetPciDeviceList", R"([{"i": "networkDeviceCount", "v": 1}])",
                  R"({"ret":65543,"outs":[]})"},
        ParamCase{"TolviGetPciDeviceList", "{}",
                  R"({"error":"parameters list is bad or empty","errorMsg":{"params type":0}})"}));

TEST_F(DisplayNetworkPciCalls, NetworkDevicesListed) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetNetworkDeviceCount"),
              R"({"ret":0,"outs":[{"i":"networkDeviceCount","v":2}]})");
    // The list ends up as arrays of name and value pairs, one array for each device, and the order
    // of the pairs is part of what is checked. The second device has speed 0 and is still listed.
    EXPECT_EQ(
        call("TolviGetNetworkDeviceList", R"([{"i": "networkDeviceCount", "v": 2}])"),
        R"({"ret":0,"outs":[{"i":"networkDevices","v":[)"
        R"([{"i":"ip","v":"192.168.10.42"},{"i":"mac","v":"00-1B-3F-52-A0-17"},{"i":"speed","v":1000},{"i":"deviceName","v":"Intel I210 Gigabit Ethernet"}],)"
        R"([{"i":"ip","v":"0.0.0.0"},{"i":"mac","v":"00-1B-3F-52-A0-18"},{"i":"speed","v":0},{"i":"deviceName","v":"Velmora GbE MAC"}]]}]})");
    EXPECT_EQ(call("TolviGetNetworkDeviceList", R"([{"i": "networkDeviceCount", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"networkDevices","v":[]}]})");
    // A count of 0 is not answered early: the library is still called, with 0 as its count.
    EXPECT_EQ(lastArgs("TolviGetNetworkDeviceList"), R"([0,"out",0])");
}

// The text of a PCI record the library did not fill: numbers 0 and names empty. It is a plain
// pointer, so the tests wrap it in std::string before joining it with +.
const char *const kEmptyPci =
    R"([{"i":"domain","v":0},{"i":"bus","v":0},{"i":"slot","v":0},{"i":"funct","v":0},{"i":"deviceId","v":0},{"i":"vendorId","v":0},{"i":"classId","v":0},{"i":"deviceName","v":""},{"i":"vendorName","v":""},{"i":"className","v":""}])";

TEST_F(DisplayNetworkPciCalls, PciDevicesListedWithTenFields) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetPciDeviceCount"), R"({"ret":0,"outs":[{"i":"pciDeviceCount","v":3}]})");
    // Four records are asked for and the board has three, so one call checks both the real devices
    // and the zeroed record at the end.
    std::string reply = call("TolviGetPciDeviceList", R"([{"i": "pciDeviceCount", "v": 4}])");
    // Ids are reported as decimal numbers: the deviceId 5427 is 0x1533, and the classId 394240 is
    // 0x060400.
    EXPECT_EQ(
        reply,
        R"({"ret":0,"outs":[{"i":"pciDevices","v":[)"
        R"([{"i":"domain","v":0},{"i":"bus","v":0},{"i":"slot","v":0},{"i":"funct","v":0},{"i":"deviceId","v":256},{"i":"vendorId","v":7978},{"i":"classId","v":394240},{"i":"deviceName","v":"TOLVI PCIe Root Port"},{"i":"vendorName","v":"Velmora Systems"},{"i":"className","v":"PCI bridge"}],)"
        R"([{"i":"domain","v":0},{"i":"bus","v":1},{"i":"slot","v":0},{"i":"funct","v":0},{"i":"deviceId","v":5427},{"i":"vendorId","v":32902},{"i":"classId","v":131072},{"i":"deviceName","v":"I210 Gigabit Network Connection"},{"i":"vendorName","v":"Intel Corporation"},{"i":"className","v":"Ethernet controller"}],)"
        R"([{"i":"domain","v":0},{"i":"bus","v":2},{"i":"slot","v":0},{"i":"funct","v":0},{"i":"deviceId","v":1554},{"i":"vendorId","v":6945},{"i":"classId","v":67073},{"i":"deviceName","v":"ASM1062 Serial ATA Controller"},{"i":"vendorName","v":"ASMedia Technology Inc."},{"i":"className","v":"SATA controller"}],)" +
            std::string(kEmptyPci) + "]}]}");
}

TEST_F(DisplayNetworkPciCalls, ListLongerThanTheLibraryFillsEndsInZeroedRecords) {
    // The injected list has two records where three are asked for, and both leave members out. A
    // member left out must read as 0 or as an empty string in the reply, just like those of the
    // third record.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviGetPciDeviceList": {"status": 16, "out": [[
        {"domain": -1, "bus": 1, "slot": 2, "funct": 3, "deviceName": "A"},
        {"vendorId": 4294967295, "className": "B"}]]}}})"),
              0u);
    // The numbers are signed 32-bit: -1 stays -1, and the vendorId 4294967295 is reported as -1
    // too. Status 16 is passed on together with the list.
    EXPECT_EQ(
        call("TolviGetPciDeviceList", R"([{"i": "pciDeviceCount", "v": 3}])"),
        R"({"ret":16,"outs":[{"i":"pciDevices","v":[)"
        R"([{"i":"domain","v":-1},{"i":"bus","v":1},{"i":"slot","v":2},{"i":"funct","v":3},{"i":"deviceId","v":0},{"i":"vendorId","v":0},{"i":"classId","v":0},{"i":"deviceName","v":"A"},{"i":"vendorName","v":""},{"i":"className","v":""}],)"
        R"([{"i":"domain","v":0},{"i":"bus","v":0},{"i":"slot","v":0},{"i":"funct","v":0},{"i":"deviceId","v":0},{"i":"vendorId","v":-1},{"i":"classId","v":0},{"i":"deviceName","v":""},{"i":"vendorName","v":""},{"i":"className","v":"B"}],)" +
            std::string(kEmptyPci) + "]}]}");
}

// Four answers are injected at once, one for each call, so a single board serves the whole test.
TEST_F(DisplayNetworkPciCalls, LibraryStatusesPassThrough) {
    ASSERT_EQ(useBoard(R"({"inject": {
        "TolviSetBacklightValue": {"status": 16},
        "TolviGetBacklightValue": {"status": 16, "out": [-20]},
        "TolviGetNetworkDeviceList": {"status": 7, "out": [[{"ip": "10.0.0.1"}]]},
        "TolviGetDisplayCount": {"status": 16, "out": [4294967295]}}})"),
              0u);
    // A setter has no outputs, so its list is empty with status 16 as well, while the getter below
    // does report its value.
    EXPECT_EQ(call("TolviSetBacklightValue", backlight(0, "1")), R"({"ret":16,"outs":[]})");
    EXPECT_EQ(call("TolviGetBacklightValue", R"([{"i": "displayNr", "v": 0}])"),
              R"({"ret":16,"outs":[{"i":"backlight","v":-20}]})");
    // Status 7 is a failure, so the device the library wrote is left out and "outs" has no entry
    // at all, not even an empty list under the key.
    EXPECT_EQ(call("TolviGetNetworkDeviceList", R"([{"i": "networkDeviceCount", "v": 1}])"),
              R"({"ret":7,"outs":[]})");
    // The display count is signed, so 4294967295 reads as -1.
    EXPECT_EQ(call("TolviGetDisplayCount"), R"({"ret":16,"outs":[{"i":"displayCount","v":-1}]})");
}

TEST_F(DisplayNetworkPciCalls, BoardFileReplacesTheDemoDevices) {
    // A list in the board text takes the place of the demo list as a whole: one display in place
    // of two, one PCI device in place of three, and an empty network list means no devices.
    ASSERT_EQ(useBoard(R"({"displays": [{"backlight": 5}], "networkDevices": [],
                           "pciDevices": [{"deviceName": "only"}]})"),
              0u);
    EXPECT_EQ(call("TolviGetDisplayCount"), R"({"ret":0,"outs":[{"i":"displayCount","v":1}]})");
    EXPECT_EQ(call("TolviGetBacklightValue", R"([{"i": "displayNr", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"backlight","v":5}]})");
    EXPECT_EQ(call("TolviGetNetworkDeviceCount"),
              R"({"ret":0,"outs":[{"i":"networkDeviceCount","v":0}]})");
    EXPECT_EQ(call("TolviGetPciDeviceCount"), R"({"ret":0,"outs":[{"i":"pciDeviceCount","v":1}]})");

    // The board text is held to stricter rules than call parameters: a backlight of 4294967295
    // does not fit in a signed 32-bit value and is refused here, where a parameter would be cut to
    // its low bits. The others are a number in place of a display object, a string for a speed,
    // and an object in place of a list.
    for (const char *board :
         {R"({"displays": [{"backlight": 4294967295}]})", R"({"displays": [7]})",
          R"({"networkDevices": [{"speed": "fast"}]})", R"({"pciDevices": {"bus": 1}})"})
        EXPECT_NE(useBoard(board), 0u) << board;
}

}  // namespace
}  // namespace tolvi::test
