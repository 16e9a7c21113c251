// The Linux hardware library read against the kernel: this machine's own
// files, and kernel trees mounted at the real paths in a private namespace.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "kernel_tree.h"
#include "tolvice.h"

namespace fs = std::filesystem;
using tlxtest::KernelTree;

namespace {

// A path that cannot be opened gives an empty string rather than an error, so a missing file shows
// up later as a failed compare, or as an exception where std::stoi or std::stoll gets the empty
// text.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Strips newlines and spaces from the end only, so a value written to a tree file compares equal
// to "77" with or without a final newline.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// A scratch folder with the board description (and the state folder) in it.
struct Board {
    fs::path folder;
    // Writes the description but does not initialise the library, so a test can still change the
    // file or the kernel tree before it calls init(). mkdtemp replaces the X's in place, which is
    // why the name is a writable array and not a literal.
    explicit Board(const std::string &json = "{}") {
        char name[] = "/tmp/tolvi-linux-test-XXXXXX";
        folder = mkdtemp(name);
        write(json);
    }
    // Runs also after a refused or absent init(). Tests declare the KernelTree before the Board,
    // so this runs first, while the tree object still exists. The library is shut down before its
    // state folder is deleted.
    ~Board() {
        unsetenv("TOLVI_LINUX_BOARD");
        TolviLibUnInitialize(0);
        fs::remove_all(folder);
    }
    // The description, with the state folder inside the scratch folder.
    void write(const std::string &json) {
        // The text must begin with '{', because its first character is dropped and written again
        // in front of the new member: {"a": 1} becomes {"stateFolder": "...", "a": 1}. A plain {}
        // is handled apart, since a comma before the closing brace would not be valid JSON.
        std::string text = json;
        if (text.find("\"stateFolder\"") == std::string::npos) {
            std::string member = "\"stateFolder\": \"" + (folder / "state").string() + "\"";
            text = text == "{}" ? "{" + member + "}" : "{" + member + ", " + text.substr(1);
        }
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before any init() reads it.
        std::ofstream(folder / "board.json") << text;
        setenv("TOLVI_LINUX_BOARD", (folder / "board.json").c_str(), 1);
    }
    // Returns the library's status, 0 for success. The handle is dropped, as the tests pass 0 as
    // the first argument of the later calls. It may be called again on the same board to act out a
    // restart of the library.
    uint32_t init() {
        uint32_t handle = 0;
        return TolviLibInitialize(0, 0, &handle, 0, 0);
    }
};

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself and
// not in a helper. It comes first, before a KernelTree mounts anything over the real paths.
#define NEEDS_NAMESPACE() \
    if (!tlxtest::inMountNamespace()) GTEST_SKIP() << "needs root and a private mount namespace"

// ---- this machine's own kernel files ------------------------------------------

TEST(LinuxMachine, PciDevicesAreThoseOfSysBusPci) {
    Board board;
    ASSERT_EQ(board.init(), 0u);
    std::vector<std::string> expected;
    for (const auto &entry : fs::directory_iterator("/sys/bus/pci/devices"))
        expected.push_back(entry.path().filename());
    // directory_iterator gives no fixed order, while the records are compared by index below. The
    // names have fixed-width hex fields, so sorting them as text sorts them by address.
    std::sort(expected.begin(), expected.end());
    int32_t count = -1;
    ASSERT_EQ(TolviGetPciDeviceCount(0, &count), 0u);
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    // One record more than there are devices, zeroed by the vector. The call is told of the extra
    // room, so the last check shows that the library stops at the real count.
    std::vector<PciDeviceRecord> records(static_cast<size_t>(count) + 1);
    ASSERT_EQ(TolviGetPciDeviceList(0, records.data(), count + 1), 0u);
    for (int32_t i = 0; i < count; i++) {
        const PciDeviceRecord &r = records[static_cast<size_t>(i)];
        char address[32];
        // Rebuilds the name sysfs gives the device's folder, for example 0000:00:1f.2, so one
        // compare covers domain, bus, slot and function together.
        std::snprintf(address, sizeof address, "%04x:%02x:%02x.%d", r.domain, r.bus, r.slot,
                      r.funct);
        ASSERT_EQ(address, expected[static_cast<size_t>(i)]);
        std::string dev = "/sys/bus/pci/devices/" + expected[static_cast<size_t>(i)];
        // Base 16 lets std::stoi accept the 0x prefix of the sysfs files, and it stops at the
        // newline by itself.
        EXPECT_EQ(r.vendorId, std::stoi(slurp(dev + "/vendor"), nullptr, 16)) << address;
        EXPECT_EQ(r.deviceId, std::stoi(slurp(dev + "/device"), nullptr, 16)) << address;
        EXPECT_EQ(r.classId, std::stoi(slurp(dev + "/class"), nullptr, 16)) << address;
        EXPECT_GT(std::strlen(r.vendorName), 0u) << address;
    }
    // The record past the end is left as the caller gave it.
    EXPECT_EQ(records.back().vendorId, 0);
}

TEST(LinuxMachine, MemoryCpuUptimeAsProcShowsThem) {
    Board board;
    ASSERT_EQ(board.init(), 0u);
    MemoryInfoRecord memory{};
    ASSERT_EQ(TolviGetMemoryInfo(0, &memory), 0u);
    std::string meminfo = slurp("/proc/meminfo");
    // The 9 steps over the text "MemTotal:". strtol then skips the blanks and stops before the
    // unit. The record holds MB, rounded down from the kB given here.
    long totalKb = std::strtol(meminfo.c_str() + meminfo.find("MemTotal:") + 9, nullptr, 10);
    EXPECT_EQ(memory.memTotal, totalKb / 1024);
    EXPECT_GT(memory.memFree, 0);
    EXPECT_LE(memory.memFree, memory.memTotal);

    CpuInfoRecord cpu{};
    ASSERT_EQ(TolviGetCpuInfo(0, &cpu), 0u);
    std::string cpuinfo = slurp("/proc/cpuinfo");
    int processors = 0;
    // Looks for the word at the start of a line only, so the same word inside another line is not
    // counted. The very first line has no newline before it and is added after the loop: a file
    // with processors 0 and 1 gives one hit here and one there.
    for (size_t at = 0; (at = cpuinfo.find("\nprocessor", at + 1)) != std::string::npos;)
        processors++;
    if (cpuinfo.rfind("processor", 0) == 0) processors++;
    EXPECT_EQ(cpu.cpuThreadCount, processors);
    EXPECT_EQ(cpu.cpuThreadCount, static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(cpu.cpuCount, 1);
    EXPECT_LE(cpu.cpuCoreCount, cpu.cpuThreadCount);
    EXPECT_GT(std::strlen(cpu.cpuName), 0u);

    // The uptime is read on both sides of the call, because a second may pass in between. With
    // 99.98 before and 100.01 after, both 99 and 100 are accepted.
    double before = std::strtod(slurp("/proc/uptime").c_str(), nullptr);
    int32_t upTime = -1;
    ASSERT_EQ(TolviSystemUpTime(0, &upTime), 0u);
    double after = std::strtod(slurp("/proc/uptime").c_str(), nullptr);
    EXPECT_GE(upTime, static_cast<int32_t>(before));
    EXPECT_LE(upTime, static_cast<int32_t>(after));
}

TEST(LinuxMachine, NetworkDevicesAndDisksAsSysShowsThem) {
    Board board;
    ASSERT_EQ(board.init(), 0u);
    std::vector<std::string> interfaces;
    // The loopback interface is left out because the library is expected not to count it.
    for (const auto &entry : fs::directory_iterator("/sys/class/net"))
        if (entry.path().filename() != "lo") interfaces.push_back(entry.path().filename());
    int32_t count = -1;
    ASSERT_EQ(TolviGetNetworkDeviceCount(0, &count), 0u);
    ASSERT_EQ(count, static_cast<int32_t>(interfaces.size()));
    std::vector<NetworkDeviceRecord> net(static_cast<size_t>(count));
    ASSERT_EQ(TolviGetNetworkDeviceList(0, net.data(), count), 0u);
    for (const NetworkDeviceRecord &r : net) {
        // Only membership is checked, not the place in the list, since the order of the directory
        // walk is unspecified. The assert also guards the path built from the name on the next
        // line.
        ASSERT_TRUE(std::count(interfaces.begin(), interfaces.end(), r.deviceName)) << r.deviceName;
        std::string mac = trim(slurp(std::string("/sys/class/net/") + r.deviceName + "/address"));
        // The kernel writes 00:1b:3f and the record holds 00-1B-3F, so the expected text is
        // converted before the compare.
        for (char &c : mac) c = c == ':' ? '-' : static_cast<char>(std::toupper(c));
        EXPECT_EQ(r.mac, mac);
    }

    std::vector<std::string> disks;
    // Block devices with no hardware behind them, such as loop devices, have no device entry and
    // are not expected in the list.
    for (const auto &entry : fs::directory_iterator("/sys/block"))
        if (fs::exists(entry.path() / "device")) disks.push_back(entry.path().filename());
    ASSERT_EQ(TolviGetDiskDriveCount(0, &count), 0u);
    ASSERT_EQ(count, static_cast<int32_t>(disks.size()));
    std::vector<DiskDriveRecord> drives(static_cast<size_t>(count));
    ASSERT_EQ(TolviGetDiskDriveList(0, drives.data(), count), 0u);
    for (const DiskDriveRecord &d : drives) {
        ASSERT_TRUE(std::count(disks.begin(), disks.end(), d.name)) << d.name;
        long long sectors = std::stoll(slurp(std::string("/sys/block/") + d.name + "/size"));
        // The kernel counts in sectors of 512 bytes, so half of the number is the size in KiB. The
        // record's field has 32 bits, hence the cap at its largest value for very large disks.
        EXPECT_EQ(d.size, static_cast<uint32_t>(std::min<long long>(sectors / 2, UINT32_MAX)));
    }
}

// ---- kernel trees at the real paths ----------------------------------------------

// Two hwmon chips: a CPU sensor chip and a board chip with voltages, fans and
// an intrusion alarm, and a thermal zone.
void sensorTree(KernelTree &tree) {
    // Covering the whole class folder hides the machine's own sensors. The exact counts in the
    // tests depend on that.
    tree.cover("/sys/class");
    std::string cpu = "/sys/class/hwmon/hwmon0/", chip = "/sys/class/hwmon/hwmon1/";
    // Temperatures are in thousandths of a degree. The second sensor has no label on purpose, so
    // that the library must make up a name, and its value is negative to test the rounding below
    // zero.
    tree.files(cpu, {{"name", "coretemp"},
                     {"temp1_input", "45500"},
                     {"temp1_label", "Package id 0"},
                     {"temp2_input", "-1400"}});
    // The two fans differ on purpose: the first has a PWM with temperature control but no rpm
    // target, the second has an rpm target and no PWM. The fan tests use this to reach each way of
    // control and each refusal.
    tree.files(chip, {{"name", "nct6775"},
                      {"temp1_input", "38000"},
                      {"in0_input", "1104"},
                      {"in0_label", "Vcore"},
                      {"in1_input", "3312"},
                      {"fan1_input", "1830"},
                      {"fan1_label", "CPU Fan"},
                      {"pwm1", "128"},
                      {"pwm1_enable", "2"},
                      {"pwm1_target_temp", "50000"},
                      {"pwm1_temp_tolerance", "2000"},
                      {"fan2_input", "900"},
                      {"fan2_label", "SYS Fan"},
                      {"fan2_target", "0"},
                      {"intrusion0_alarm", "1"}});
    tree.file("/sys/class/thermal/thermal_zone0/type", "acpitz\n");
    tree.file("/sys/class/thermal/thermal_zone0/temp", "27800\n");
}

TEST(LinuxTree, SensorsAreFoundReadInWholeDegreesAndMillivolts) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    sensorTree(tree);
    Board board;
    ASSERT_EQ(board.init(), 0u);
    int32_t count = 0;
    ASSERT_EQ(TolviGetTempSensorCount(0, &count), 0u);
    ASSERT_EQ(count, 4);
    // One entry more than the four sensors, zeroed, to show that the entry past the end is not
    // touched.
    SensorRecord list[5]{};
    ASSERT_EQ(TolviGetTempSensorList(0, list, 5), 0u);
    EXPECT_STREQ(list[0].name, "Package id 0");
    EXPECT_EQ(list[0].value, 46);  // 45.5 degrees, rounded
    // Without a label file the name is put together from the chip's name and the sensor's file
    // name.
    EXPECT_STREQ(list[1].name, "coretemp temp2");
    EXPECT_EQ(list[1].value, -1);
    EXPECT_STREQ(list[3].name, "acpitz");
    EXPECT_EQ(list[3].value, 28);
    EXPECT_STREQ(list[4].name, "");  // left as given
    int32_t value = 0;
    ASSERT_EQ(TolviGetCpuTemp(0, 0, &value), 0u);
    EXPECT_EQ(value, 46);
    ASSERT_EQ(TolviGetSystemTemp(0, &value), 0u);
    // With no board description the library takes the thermal zone as the system temperature: 27.8
    // degrees, rounded to 28.
    EXPECT_EQ(value, 28);
    // Nothing in the tree is taken as a chipset sensor by default, and there is no second CPU
    // sensor. Both give the same status as an index past the end of a list.
    EXPECT_EQ(TolviGetChipsetTemp(0, &value), 65538u);
    EXPECT_EQ(TolviGetCpuTemp(0, 1, &value), 65538u);

    ASSERT_EQ(TolviGetVoltageSensorCount(0, &count), 0u);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(TolviGetVoltageSensorValue(0, 0, &value), 0u);
    EXPECT_EQ(value, 1104);
    EXPECT_EQ(TolviGetVoltageSensorValue(0, 2, &value), 65538u);

    // A reading the driver cannot give, and a chip that goes away.
    tree.file("/sys/class/hwmon/hwmon1/in1_input", "");
    // The file is there but empty, which gives a different status from a file that is gone.
    EXPECT_EQ(TolviGetVoltageSensorValue(0, 1, &value), 65547u);
    tree.remove("/sys/class/hwmon/hwmon0");
    EXPECT_EQ(TolviGetCpuTemp(0, 0, &value), 65538u);
    // The list keeps its places after a chip has gone: index 2 is still the board chip's sensor
    // with 38 degrees, although the two entries before it can no longer be read.
    EXPECT_EQ(TolviGetTempSensorValue(0, 2, &value), 0u);
    EXPECT_EQ(value, 38);
}

TEST(LinuxTree, BoardDescriptionNamesOrdersAndPicksSensors) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    sensorTree(tree);
    // The list replaces the order in which sensors are found and leaves out those it does not
    // name. An entry may be an object with its own name or a bare id, which keeps the driver's
    // label. The null turns off the thermal zone that would otherwise serve as system temperature.
    Board board(R"({"tempSensors": [{"id": "nct6775/temp1", "name": "Board"},
                                    "coretemp/temp1", {"id": "spare/temp9", "name": "Spare"}],
                   "cpuTempSensors": ["coretemp/temp1"], "chipsetTempSensor": "nct6775/temp1",
                   "systemTempSensor": null, "cpuFan": "nct6775/fan2"})");
    ASSERT_EQ(board.init(), 0u);
    SensorRecord list[3]{};
    // The call succeeds although the third sensor is not in the tree: the entry keeps its place
    // and name, and only reading its value by index fails.
    ASSERT_EQ(TolviGetTempSensorList(0, list, 3), 0u);
    EXPECT_STREQ(list[0].name, "Board");
    EXPECT_EQ(list[0].value, 38);
    EXPECT_STREQ(list[1].name, "Package id 0");
    EXPECT_STREQ(list[2].name, "Spare");
    int32_t value;
    EXPECT_EQ(TolviGetTempSensorValue(0, 2, &value), 65538u);
    ASSERT_EQ(TolviGetChipsetTemp(0, &value), 0u);
    EXPECT_EQ(value, 38);
    EXPECT_EQ(TolviGetSystemTemp(0, &value), 65538u);
    ASSERT_EQ(TolviGetCpuFanSpeed(0, &value), 0u);
    // The speed of the second fan, picked by the description; by its label the first fan, at 1830
    // rpm, would be the CPU fan.
    EXPECT_EQ(value, 900);
}

// Needs no kernel tree, because the counts checked here come from the lists in the example itself
// and not from the hardware present.
TEST(LinuxTree, TheDocumentedBoardDescriptionIsAccepted) {
    std::string doc = slurp(TOLVI_LINUX_BOARD_DOC);
    size_t start = doc.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    // Steps over the opening fence, which is 8 characters long with its newline. The example runs
    // up to the next fence.
    start += 8;
    std::string json = doc.substr(start, doc.find("```", start) - start);
    Board board;
    // Its own state folder: the example's is the machine's.
    size_t folder = json.find("\"stateFolder\"");
    ASSERT_NE(folder, std::string::npos);
    // Replaces everything from the member's name up to and including its comma. This needs the
    // member not to be the last one in the example and its path to contain no comma.
    json.replace(folder, json.find(',', folder) - folder + 1,
                 "\"stateFolder\": \"" + (board.folder / "state").string() + "\",");
    // The text now has a stateFolder member, so write() does not add a second one, which would be
    // refused as a duplicate.
    board.write(json);
    testing::internal::CaptureStderr();
    EXPECT_EQ(board.init(), 0u) << testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStderr();
    int32_t count = 0;
    ASSERT_EQ(TolviGetTempSensorCount(0, &count), 0u);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(TolviGetStorageCount(0, &count), 0u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(TolviSetSystemState(0, 3), 65548u);  // suspend is not allowed there
}

TEST(LinuxTree, UnusableBoardDescriptionsFailWithTheirPlace) {
    struct Case {
        const char *json;
        const char *message;
    } cases[] = {
        {"{\"tempSensors\": [1]}", "tempSensors[0]: expected an id string or an object"},
        {"{\"fans\": {}}", "fans: expected an array"},
        {"{\"tempSensor\": []}", "tempSensor: not a member of a board description"},
        {"{\"storage\": {\"areas\": [{\"size\": -1}]}}",
         "storage.areas[0].size: expected an integer"},
        {"{\"systemState\": {\"allow\": [\"halt\"]}}", "systemState.allow[0]: expected"},
        {"{\"cpuFan\": \"nothing/fan1\"}", "cpuFan: \"nothing/fan1\" is not in the list"},
        {"{\"fans\": [],\n \"fans\": []}", "2:"},
        {"[]", "a board description is a JSON object"},
    };
    for (const Case &c : cases) {
        Board board;
        // Text that is not an object goes to the file directly, since write() would cut off its
        // first character and put a member in front. The constructor has already pointed the
        // environment variable at this file.
        if (c.json[0] == '{')
            board.write(c.json);
        else
            std::ofstream(board.folder / "board.json") << c.json;
        testing::internal::CaptureStderr();
        EXPECT_EQ(board.init(), 1u) << c.json;
        std::string err = testing::internal::GetCapturedStderr();
        // A search, not an exact compare, so the wording around the place may change without
        // breaking the test.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.json << "\n" << err;
        EXPECT_NE(err.find("board.json"), std::string::npos) << err;
        // A refused description counts no boot.
        EXPECT_FALSE(fs::exists(board.folder / "state")) << c.json;
    }
}

TEST(LinuxTree, FansAreReadAndSetThroughPwmTargetsAndCruise) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    sensorTree(tree);
    Board board;
    ASSERT_EQ(board.init(), 0u);
    std::string chip = "/sys/class/hwmon/hwmon1/";
    int32_t count = 0, rpm = 0;
    ASSERT_EQ(TolviGetFanCount(0, &count), 0u);
    ASSERT_EQ(count, 2);
    FanRecord fans[2]{};
    ASSERT_EQ(TolviGetFanList(0, fans, 2), 0u);
    EXPECT_STREQ(fans[0].name, "CPU Fan");
    EXPECT_EQ(fans[0].rpm, 1830u);
    EXPECT_EQ(fans[0].pwm, 128);
    EXPECT_EQ(fans[0].method, 2);  // the chip's automatic control
    // The 9 is a value that no check here expects, so a call that returns success without filling
    // in the mode is noticed.
    uint8_t pwm = 0, mode = 9;
    ASSERT_EQ(TolviGetFanSpeed(0, 1, &pwm, &rpm), 0u);
    EXPECT_EQ(rpm, 900);
    EXPECT_EQ(pwm, 0);  // no PWM control

    // Manual control must write both files: the value, and a 1 in the enable file that takes the
    // fan away from the chip's automatic control. The mode then reads back as 0.
    ASSERT_EQ(TolviSetFanModeManual(0, 0, 77), 0u);
    EXPECT_EQ(trim(slurp(chip + "pwm1")), "77");
    EXPECT_EQ(trim(slurp(chip + "pwm1_enable")), "1");
    ASSERT_EQ(TolviGetFanMode(0, 0, &mode), 0u);
    EXPECT_EQ(mode, 0);
    // Whole degrees are written as thousandths, and the sign of the tolerance is dropped: 60 and
    // -3 become 60000 and 3000.
    ASSERT_EQ(TolviSetFanModeThermalCruise(0, 0, 60, -3), 0u);
    EXPECT_EQ(trim(slurp(chip + "pwm1_target_temp")), "60000");
    EXPECT_EQ(trim(slurp(chip + "pwm1_temp_tolerance")), "3000");
    EXPECT_EQ(trim(slurp(chip + "pwm1_enable")), "2");
    // With no description, the second fan is the system fan. It has a target file, so the chip
    // itself holds the speed and the mode reads as 1.
    ASSERT_EQ(TolviSetSystemFanSpeedRpm(0, 1200), 0u);
    EXPECT_EQ(trim(slurp(chip + "fan2_target")), "1200");
    ASSERT_EQ(TolviGetFanMode(0, 1, &mode), 0u);
    EXPECT_EQ(mode, 1);
    // What a fan lacks: fan 2 has no PWM.
    EXPECT_EQ(TolviSetSystemFanSpeed(0, 10), 65539u);
    EXPECT_EQ(TolviSetFanModeThermalCruise(0, 1, 40, 5), 65539u);
    EXPECT_EQ(TolviSetFanModeManual(0, 2, 10), 65538u);

    // A PWM value the kernel refuses (this file takes 1 to 5 only).
    tree.bind("/proc/self/clear_refs", chip + "pwm1");
    EXPECT_EQ(TolviSetFanModeManual(0, 0, 128), 65539u);
    // A file the kernel will not let be written, and a fan that goes away.
    tree.readOnly(chip + "fan2_target");
    EXPECT_EQ(TolviSetFanModeManualRpm(0, 1, 700), 65546u);
    tree.remove(chip + "fan2_input");
    EXPECT_EQ(TolviGetSystemFanSpeed(0, &rpm), 65538u);
}

// Polls `file` until `done` holds for its number, for at most 30 s.
bool waitFor(const std::string &file, const std::function<bool(long)> &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = trim(slurp(file));
        // The file can be seen empty between the loop's truncating and writing it, and std::stol
        // would throw on empty text, so an empty read counts as not yet.
        if (!text.empty() && done(std::stol(text))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(LinuxTree, TheLibrarysOwnLoopWhereTheChipHasNoControl) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    sensorTree(tree);
    std::string chip = "/sys/class/hwmon/hwmon1/";
    // Without this file the chip cannot follow a temperature, and the first fan has no rpm target
    // either, so both kinds of control are left to the library.
    tree.remove(chip + "pwm1_target_temp");
    Board board;
    ASSERT_EQ(board.init(), 0u);

    // By rpm: the PWM steps towards the target as the measured speed shows.
    ASSERT_EQ(TolviSetCpuFanSpeedRpm(0, 1000), 0u);
    uint8_t mode = 9;
    ASSERT_EQ(TolviGetFanMode(0, 0, &mode), 0u);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(trim(slurp(chip + "pwm1_enable")), "1");
    // 830 rpm too fast: the largest step down at once, and more after.
    EXPECT_TRUE(waitFor(chip + "pwm1", [](long pwm) { return pwm <= 112; }));
    EXPECT_TRUE(waitFor(chip + "pwm1", [](long pwm) { return pwm < 112; }));
    // Now 500 rpm too slow, so the PWM must turn round and climb back.
    tree.file(chip + "fan1_input", "500\n");
    EXPECT_TRUE(waitFor(chip + "pwm1", [](long pwm) { return pwm >= 112; }));

    // Thermal cruise from the CPU temperature (46 degrees): 40 to 48 spans 64 to 255.
    ASSERT_EQ(TolviSetFanModeThermalCruise(0, 0, 44, -4), 0u);
    ASSERT_EQ(TolviGetFanMode(0, 0, &mode), 0u);
    EXPECT_EQ(mode, 2);
    // 46 degrees lies 6/8 of the way through the range: 64 + 0.75 * 191 = 207.25, written as 207.
    EXPECT_TRUE(waitFor(chip + "pwm1", [](long pwm) { return pwm == 207; }));
    tree.file("/sys/class/hwmon/hwmon0/temp1_input", "30000\n");
    // 30 degrees is below the range, so the PWM rests at the lower end, 64, and does not go on to
    // 0.
    EXPECT_TRUE(waitFor(chip + "pwm1", [](long pwm) { return pwm == 64; }));
    // No temperature to follow: full speed.
    tree.remove("/sys/class/hwmon/hwmon0/temp1_input");
    EXPECT_TRUE(waitFor(chip + "pwm1", [](long pwm) { return pwm == 255; }));

    // Manual PWM ends the loop; a new initialisation ends it too.
    ASSERT_EQ(TolviSetFanModeManual(0, 0, 90), 0u);
    ASSERT_EQ(TolviGetFanMode(0, 0, &mode), 0u);
    EXPECT_EQ(mode, 0);
    ASSERT_EQ(TolviSetCpuFanSpeedRpm(0, 3000), 0u);
    // Initialised again without shutting down first, while the rpm loop is running.
    ASSERT_EQ(board.init(), 0u);
    ASSERT_EQ(TolviGetFanMode(0, 0, &mode), 0u);
    EXPECT_EQ(mode, 0);
}

TEST(LinuxTree, IntrusionDmiAndBootCounter) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    sensorTree(tree);
    std::string dmi = "/sys/class/dmi/id/";
    tree.files(dmi, {{"board_vendor", "Velmora"},
                     {"board_name", "VX4-IPC"},
                     {"board_version", "1.2"},
                     {"board_serial", "VLM-0001"},
                     {"bios_version", "2.4.1"},
                     {"bios_date", "03/18/2026"}});
    // One field given by the description and the rest left to DMI: the board version must read
    // "rev C" and not the "1.2" of the tree.
    Board board(R"({"boardInfo": {"boardVersion": "rev C"}})");
    ASSERT_EQ(board.init(), 0u);
    BoardInfoRecord info{};
    ASSERT_EQ(TolviGetBoardInfo(0, &info), 0u);
    EXPECT_STREQ(info.boardManufacturer, "Velmora");
    EXPECT_STREQ(info.boardName, "VX4-IPC");
    EXPECT_STREQ(info.boardVersion, "rev C");
    EXPECT_STREQ(info.boardSerialNumber, "VLM-0001");
    EXPECT_STREQ(info.biosDate, "03/18/2026");

    int32_t status = -1;
    ASSERT_EQ(TolviGetIntruderStatus(0, &status), 0u);
    EXPECT_EQ(status, 1);
    // The alarm stays set until it is reset. The status must then be read from the file again, not
    // remembered from the call before.
    ASSERT_EQ(TolviResetIntruderStatus(0), 0u);
    ASSERT_EQ(TolviGetIntruderStatus(0, &status), 0u);
    EXPECT_EQ(status, 0);
    tree.readOnly("/sys/class/hwmon/hwmon1/intrusion0_alarm");
    EXPECT_EQ(TolviResetIntruderStatus(0), 65546u);

    // Counted once per boot: a second initialisation in the same boot keeps it.
    int32_t boots = 0;
    ASSERT_EQ(TolviGetBootCounter(0, &boots), 0u);
    EXPECT_EQ(boots, 1);
    std::string bootId = trim(slurp("/proc/sys/kernel/random/boot_id"));
    // The state file holds the count and the id of the boot it was last counted in. The id is the
    // machine's real one, since the tree covers /sys/class and not /proc.
    EXPECT_EQ(slurp(board.folder / "state/boot-counter"), "1 " + bootId + "\n");
    ASSERT_EQ(board.init(), 0u);
    ASSERT_EQ(TolviGetBootCounter(0, &boots), 0u);
    EXPECT_EQ(boots, 1);
    // Another boot id: one more.
    std::ofstream(board.folder / "state/boot-counter") << "41 another-boot\n";
    ASSERT_EQ(board.init(), 0u);
    ASSERT_EQ(TolviGetBootCounter(0, &boots), 0u);
    EXPECT_EQ(boots, 42);

    // A file that is a mount point cannot be deleted, so the read-only mount has to go before the
    // chip's folder.
    tree.unmount("/sys/class/hwmon/hwmon1/intrusion0_alarm");
    tree.remove("/sys/class/dmi");
    tree.remove("/sys/class/hwmon/hwmon1");
    EXPECT_EQ(TolviGetIntruderStatus(0, &status), 65538u);
    ASSERT_EQ(TolviGetBoardInfo(0, &info), 0u);  // the board's own field remains
    // The same record was filled with "VX4-IPC" above, so an empty name shows that the call clears
    // the fields it has no value for.
    EXPECT_STREQ(info.boardName, "");
}

TEST(LinuxTree, BatteriesInThePlatformsUnits) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    tree.cover("/sys/class");
    std::string bat = "/sys/class/power_supply/BAT0/";
    // The kernel gives millionths of volts, watts and watt-hours, and the records hold
    // thousandths: 11100000 becomes 11100.
    tree.files(bat, {{"type", "Battery"},
                     {"status", "Discharging"},
                     {"model_name", "VB-3S2P"},
                     {"technology", "Li-ion"},
                     {"serial_number", "4711"},
                     {"voltage_min_design", "11100000"},
                     {"voltage_now", "11800000"},
                     {"energy_full_design", "48840000"},
                     {"energy_full", "45120000"},
                     {"energy_now", "22560000"},
                     {"power_now", "9024000"},
                     {"capacity", "50"},
                     {"cycle_count", "137"}});
    // A mains adapter lives in the same class folder and must not be counted as a battery. It is
    // offline, which matches the discharging status.
    tree.file("/sys/class/power_supply/AC/type", "Mains\n");
    tree.file("/sys/class/power_supply/AC/online", "0\n");
    Board board;
    ASSERT_EQ(board.init(), 0u);
    int8_t count = 0;
    ASSERT_EQ(TolviGetBatteryCount(0, &count), 0u);
    ASSERT_EQ(count, 1);
    BatteryInfoRecord info{};
    ASSERT_EQ(TolviGetBatteryInfo(0, 0, &info), 0u);
    EXPECT_STREQ(info.deviceName, "VB-3S2P");
    EXPECT_STREQ(info.type, "Li-ion");
    EXPECT_EQ(info.designedVoltage, 11100);
    EXPECT_EQ(info.designedCapacity, 48840);
    EXPECT_EQ(info.fullyChargedCapacity, 45120);
    EXPECT_EQ(info.cycleCount, 137);
    BatteryStateRecord state{};
    ASSERT_EQ(TolviGetBatteryState(0, 0, &state), 0u);
    EXPECT_EQ(state.powerState, 0);
    EXPECT_EQ(state.remainingCapacity, 22560);
    EXPECT_EQ(state.currentVoltage, 11800);
    // Negative because the battery is discharging; the kernel's power_now file has no sign here.
    EXPECT_EQ(state.rate, -9024);
    // In seconds: 22560 / 9024 is 2.5 hours, which is 9000. The full battery's time below uses the
    // last full charge, not the design capacity: 45120 / 9024 is 5 hours, or 18000.
    EXPECT_EQ(state.remainingTime, 9000);  // 22.56 Wh at 9.024 W
    EXPECT_EQ(state.fullBatteryRemainingTime, 18000);
    EXPECT_EQ(state.chargeState, 0);
    EXPECT_EQ(TolviGetBatteryInfo(0, 1, &info), 65538u);
    // The state cannot be told without this file, so the call fails instead of returning a guess.
    tree.remove(bat + "status");
    EXPECT_EQ(TolviGetBatteryState(0, 0, &state), 65538u);
    tree.remove(bat);
    EXPECT_EQ(TolviGetBatteryInfo(0, 0, &info), 65538u);
}

TEST(LinuxTree, BacklightAsPercentOfMaxBrightness) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    tree.cover("/sys/class");
    std::string panel = "/sys/class/backlight/intel_backlight/";
    // 4000 of 5000 reads as 80 percent, and setting 15 percent writes 750.
    tree.files(panel,
               {{"max_brightness", "5000"}, {"actual_brightness", "4000"}, {"brightness", "4000"}});
    Board board;
    ASSERT_EQ(board.init(), 0u);
    int32_t count = 0, value = 0;
    ASSERT_EQ(TolviGetDisplayCount(0, &count), 0u);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(TolviGetBacklightValue(0, 0, &value), 0u);
    EXPECT_EQ(value, 80);
    ASSERT_EQ(TolviSetBacklightValue(0, 0, 15), 0u);
    EXPECT_EQ(trim(slurp(panel + "brightness")), "750");
    EXPECT_EQ(TolviSetBacklightValue(0, 0, 101), 65539u);
    EXPECT_EQ(TolviSetBacklightValue(0, 1, 50), 65538u);
    // A value the kernel refuses: this file takes -1000 to 1000 only.
    tree.bind("/proc/self/oom_score_adj", panel + "brightness");
    EXPECT_EQ(TolviSetBacklightValue(0, 0, 100), 65539u);
    tree.remove(panel + "max_brightness");
    // Without the maximum there is nothing to take a percentage of.
    EXPECT_EQ(TolviGetBacklightValue(0, 0, &value), 65538u);
}

TEST(LinuxTree, StorageAreasInStateFilesAndAnNvmemDevice) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    tree.cover("/sys/bus");
    std::string eeprom = "/sys/bus/nvmem/devices/0-00500/nvmem";
    // Filled with 0xff so that any byte written outside the area would stand out.
    tree.file(eeprom, std::string(256, '\xff'));
    // The first area has no device and is kept as a file in the state folder. The second is a
    // window on the device, bytes 128 to 143.
    Board board(R"({"storage": {"areas": [{"size": 64},
                                          {"nvmem": "0-00500", "offset": 128, "size": 16}]}})");
    ASSERT_EQ(board.init(), 0u);
    int32_t count = 0, size = 0;
    ASSERT_EQ(TolviGetStorageCount(0, &count), 0u);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(TolviGetStorageSize(0, 1, &size), 0u);
    EXPECT_EQ(size, 16);
    const uint8_t data[] = {1, 2, 3};
    // Filled with nines so that the zeros of the first read must come from the library.
    uint8_t back[4] = {9, 9, 9, 9};
    ASSERT_EQ(TolviStorageRead(0, 0, 60, back, 4), 0u);  // no file yet: zero
    // The bits are joined with or, so the result is 0 only if all four bytes are.
    EXPECT_EQ(back[0] | back[1] | back[2] | back[3], 0);
    ASSERT_EQ(TolviStorageWrite(0, 0, 10, data, 3), 0u);
    std::string file = slurp(board.folder / "state/storage/area0.bin");
    // Writing three bytes creates the file at the area's full size, not just up to the last byte
    // written.
    ASSERT_EQ(file.size(), 64u);
    EXPECT_EQ(file.substr(10, 3), "\x01\x02\x03");
    ASSERT_EQ(TolviStorageWrite(0, 1, 14, data, 2), 0u);
    // Offset 14 in the area is byte 142 of the device. The two bytes fill the area's end, and the
    // 0xff at 144 shows that nothing went past it.
    EXPECT_EQ(slurp(eeprom).substr(142, 3), "\x01\x02\xff");
    ASSERT_EQ(TolviStorageRead(0, 1, 13, back, 3), 0u);
    EXPECT_EQ(back[0], 0xff);
    EXPECT_EQ(back[1], 1);
    // 15 + 2 is 17, one more than the area's 16 bytes. The write is refused as a whole and not cut
    // short.
    EXPECT_EQ(TolviStorageWrite(0, 1, 15, data, 2), 65539u);
    EXPECT_EQ(TolviStorageRead(0, 2, 0, back, 1), 65538u);
    EXPECT_EQ(TolviStorageRead(0, 0, 0, nullptr, 1), 65540u);
    // A state folder that cannot be written keeps the area as it was.
    tree.readOnly(board.folder / "state/storage");
    EXPECT_EQ(TolviStorageWrite(0, 0, 10, back, 1), 65541u);
    ASSERT_EQ(TolviStorageRead(0, 0, 10, back, 1), 0u);
    // The byte from the first write, not the 0xff that the refused write carried.
    EXPECT_EQ(back[0], 1);
    // Must be undone before the test ends: the Board's destructor deletes this folder, and
    // remove_all throws on a folder it cannot delete, which in a destructor ends the process.
    tree.unmount(board.folder / "state/storage");
    tree.remove("/sys/bus/nvmem");
    EXPECT_EQ(TolviStorageRead(0, 1, 0, back, 1), 65538u);
}

TEST(LinuxTree, CpuTopologyClocksAndGovernors) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    std::string cpu = "/sys/devices/system/cpu/";
    tree.cover(cpu);
    // Two packages of two cores, one of them with two threads: 5 CPUs.
    int topology[][2] = {{0, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 5; i++) {
        std::string t = cpu + "cpu" + std::to_string(i) + "/topology/";
        tree.file(t + "physical_package_id", std::to_string(topology[i][0]) + "\n");
        tree.file(t + "core_id", std::to_string(topology[i][1]) + "\n");
    }
    // The instruction cache is there to be left out: the L1 size must be 48, not 80. Sizes come
    // with a K or M suffix, and the record holds KiB, so 32M becomes 32768.
    tree.files(cpu, {{"cpu0/cache/index0/level", "1"},
                     {"cpu0/cache/index0/type", "Data"},
                     {"cpu0/cache/index0/size", "48K"},
                     {"cpu0/cache/index1/level", "1"},
                     {"cpu0/cache/index1/type", "Instruction"},
                     {"cpu0/cache/index1/size", "32K"},
                     {"cpu0/cache/index3/level", "3"},
                     {"cpu0/cache/index3/type", "Unified"},
                     {"cpu0/cache/index3/size", "32M"}});
    std::string freq = cpu + "cpu0/cpufreq/";
    tree.files(freq, {{"scaling_cur_freq", "1199999"},
                      {"cpuinfo_max_freq", "2400000"},
                      {"cpuinfo_min_freq", "800000"},
                      {"scaling_max_freq", "1800000"},
                      {"scaling_available_governors", "performance powersave schedutil"},
                      {"scaling_governor", "schedutil"}});
    // The policy folder leads to the same files as the folder under cpu0, so a write through
    // either path is seen in the checks below. The target is relative to the folder that holds the
    // link.
    tree.link("../cpu0/cpufreq", cpu + "cpufreq/policy0");
    Board board;
    ASSERT_EQ(board.init(), 0u);

    CpuInfoRecord info{};
    ASSERT_EQ(TolviGetCpuInfo(0, &info), 0u);
    EXPECT_EQ(info.cpuCount, 2);
    EXPECT_EQ(info.cpuCoreCount, 4);
    EXPECT_EQ(info.cpuThreadCount, 5);
    EXPECT_FLOAT_EQ(info.cpuMaxCoreSpeed, 2.4f);
    EXPECT_EQ(info.l1Cache, 48);
    EXPECT_EQ(info.l3Cache, 32768);
    int32_t mhz = 0;
    ASSERT_EQ(TolviGetCpuFreq(0, 0, &mhz), 0u);
    // 1199999 kHz is rounded to the nearest MHz, not cut off to 1199.
    EXPECT_EQ(mhz, 1200);
    ASSERT_EQ(TolviGetCpuFreq(0, 2, &mhz), 0u);
    // Index 2 is the lowest clock; index 3 does not exist.
    EXPECT_EQ(mhz, 800);
    EXPECT_EQ(TolviGetCpuFreq(0, 3, &mhz), 65538u);

    int8_t percent = 0;
    ASSERT_EQ(TolviGetCpuPerformance(0, &percent), 0u);
    // The highest clock allowed now against the highest possible: 1800000 / 2400000.
    EXPECT_EQ(percent, 75);
    ASSERT_EQ(TolviSetCpuPerformance(0, 50), 0u);
    EXPECT_EQ(trim(slurp(freq + "scaling_max_freq")), "1200000");
    // 10 percent would be 240000 kHz, so the lowest clock, 800000, is written in its place.
    ASSERT_EQ(TolviSetCpuPerformance(0, 10), 0u);  // never below the lowest clock
    EXPECT_EQ(trim(slurp(freq + "scaling_max_freq")), "800000");
    EXPECT_EQ(TolviSetCpuPerformance(0, 101), 65539u);

    uint32_t mask = 0, state = 9;
    ASSERT_EQ(TolviPerformanceStateCaps(0, &mask), 0u);
    // One bit for each governor in the order the kernel lists them: three governors give binary
    // 111. The same order numbers the states, so schedutil is 2 and powersave is 1.
    EXPECT_EQ(mask, 7u);
    ASSERT_EQ(TolviGetPerformanceState(0, &state), 0u);
    EXPECT_EQ(state, 2u);
    ASSERT_EQ(TolviSetPerformanceState(0, 1), 0u);
    EXPECT_EQ(trim(slurp(freq + "scaling_governor")), "powersave");
    uint8_t description[128] = {};
    ASSERT_EQ(TolviGetPerformanceStateDescription(0, 0, description), 0u);
    EXPECT_STREQ(reinterpret_cast<char *>(description), "cpufreq governor performance");
    EXPECT_EQ(TolviSetPerformanceState(0, 3), 65538u);

    // A governor the kernel refuses, and cpufreq going away.
    tree.bind("/proc/self/clear_refs", freq + "scaling_governor");
    EXPECT_EQ(TolviSetPerformanceState(0, 0), 65539u);
    // The mount on the governor file must go before the folder that holds it can be deleted.
    tree.unmount(freq + "scaling_governor");
    tree.remove(freq);
    EXPECT_EQ(TolviGetCpuPerformance(0, &percent), 65538u);
    EXPECT_EQ(TolviPerformanceStateCaps(0, &mask), 65538u);
}

TEST(LinuxTree, MemoryModulesFromTheSmbiosTables) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    tree.cover("/sys/firmware");
    // Type 17 (memory device), 0x28 bytes, 8192 MB DDR4 at 3200 MT/s, then
    // an empty slot, then the end of the table.
    auto device = [](uint16_t size, bool strings) {
        std::string s(0x28, '\0');
        s[0] = 17, s[1] = 0x28;
        s[0x0C] = static_cast<char>(size & 0xff), s[0x0D] = static_cast<char>(size >> 8);
        s[0x12] = 0x1A;
        s[0x15] = static_cast<char>(3200 & 0xff), s[0x16] = static_cast<char>(3200 >> 8);
        // These bytes are not text but the numbers of strings in the set that follows, counted
        // from 1. Left at 0, they mean that there is no string.
        if (strings) s[0x17] = 1, s[0x18] = 2, s[0x1A] = 3;
        // The string set ends with an extra zero byte, and an empty set is two zero bytes. The
        // length 25 is given because the constructor would otherwise stop at the first zero: 8 + 7
        // + 9 bytes for the three strings, and 1 for the end.
        return s +
               (strings ? std::string("Velmora\0S-1234\0VM4-8G  \0\0", 25) : std::string(2, '\0'));
    };
    // The second slot has size 0 and must not be counted as a module. The explicit length 6 keeps
    // the zero bytes of the end structure.
    std::string table = device(8192, true) + device(0, false) + std::string("\x7f\x04\0\0\0\0", 6);
    tree.file("/sys/firmware/dmi/tables/DMI", table);
    Board board;
    ASSERT_EQ(board.init(), 0u);
    int32_t count = 0;
    ASSERT_EQ(TolviGetMemoryModuleCount(0, &count), 0u);
    ASSERT_EQ(count, 1);
    MemoryModuleRecord module{};
    ASSERT_EQ(TolviGetMemoryModuleInfo(0, 0, &module), 0u);
    EXPECT_EQ(module.moduleSize, 8192);
    EXPECT_STREQ(module.manufacturer, "Velmora");
    EXPECT_STREQ(module.serialNumber, "S-1234");
    // The table pads the part number with two spaces, which the library must strip.
    EXPECT_STREQ(module.partNumber, "VM4-8G");
    MemoryInfoRecord memory{};
    ASSERT_EQ(TolviGetMemoryInfo(0, &memory), 0u);
    EXPECT_EQ(memory.memSpeed, 3200);
    EXPECT_STREQ(memory.memType, "DDR4");
    EXPECT_EQ(TolviGetMemoryModuleInfo(0, 1, &module), 65538u);
    tree.remove("/sys/firmware/dmi");
    EXPECT_EQ(TolviGetMemoryModuleCount(0, &count), 65538u);
}

TEST(LinuxTree, NetworkAndDisksAreFoundAfreshAtEachCall) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    tree.cover("/sys/class");
    tree.cover("/sys/block");
    tree.file("/sys/class/net/lo/address", "00:00:00:00:00:00\n");
    tree.file("/sys/class/net/enp1s0/address", "00:1b:3f:52:a0:17\n");
    tree.file("/sys/class/net/enp1s0/operstate", "up\n");
    tree.file("/sys/class/net/enp1s0/speed", "1000\n");
    tree.file("/sys/class/net/enp2s0/address", "00:1b:3f:52:a0:18\n");
    tree.file("/sys/class/net/enp2s0/operstate", "down\n");
    // The kernel gives -1 when there is no link. The record must show 0 instead.
    tree.file("/sys/class/net/enp2s0/speed", "-1\n");
    tree.file("/sys/block/sda/size", "1953525168\n");  // 1 TB
    tree.file("/sys/block/sda/device/model", "Kestrel KS3\n");
    tree.file("/sys/block/sda/device/serial", "KS3T0B7712C4\n");
    tree.file("/sys/block/sda/sda1/partition", "1\n");
    // Sectors of 512 bytes again: 1048576 of them are 524288 KiB, as 1953525168 are 976762584 for
    // the whole disk.
    tree.file("/sys/block/sda/sda1/size", "1048576\n");
    tree.file("/sys/block/loop0/size", "0\n");  // no device: not a disk
    // Turns the order of the two interfaces round and renames one. The MAC addresses checked below
    // show that the name and the values still belong together.
    Board board(R"({"networkDevices": [{"id": "enp2s0", "name": "LAN 2"}, "enp1s0"]})");
    ASSERT_EQ(board.init(), 0u);

    NetworkDeviceRecord net[3]{};
    int32_t count = 0;
    ASSERT_EQ(TolviGetNetworkDeviceCount(0, &count), 0u);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(TolviGetNetworkDeviceList(0, net, 3), 0u);
    EXPECT_STREQ(net[0].deviceName, "LAN 2");
    EXPECT_STREQ(net[0].mac, "00-1B-3F-52-A0-18");
    EXPECT_EQ(net[0].speed, 0);  // no link
    EXPECT_STREQ(net[1].deviceName, "enp1s0");
    EXPECT_EQ(net[1].speed, 1000);
    EXPECT_STREQ(net[2].deviceName, "");
    // An interface that goes: it keeps its place, with no values.
    tree.remove("/sys/class/net/enp2s0");
    // The array still holds the values of the call before, so the empty MAC shows that the record
    // is cleared and not just skipped.
    ASSERT_EQ(TolviGetNetworkDeviceList(0, net, 2), 0u);
    EXPECT_STREQ(net[0].deviceName, "LAN 2");
    EXPECT_STREQ(net[0].mac, "");

    DiskDriveRecord drive[2]{};
    ASSERT_EQ(TolviGetDiskDriveCount(0, &count), 0u);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(TolviGetDiskDriveList(0, drive, 2), 0u);
    EXPECT_STREQ(drive[0].name, "sda");
    EXPECT_STREQ(drive[0].model, "Kestrel KS3");
    EXPECT_STREQ(drive[0].diskSerialNumber, "KS3T0B7712C4");
    EXPECT_EQ(drive[0].size, 976762584u);
    DiskPartitionRecord part[1]{};
    ASSERT_EQ(TolviGetDiskDrivePartitionCount(0, &count), 0u);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(TolviGetDiskDrivePartitionList(0, part, 1), 0u);
    EXPECT_STREQ(part[0].name, "sda1");
    EXPECT_EQ(part[0].partitionSize, 524288u);
    EXPECT_EQ(part[0].freeSpace, 0u);  // not mounted
    tree.remove("/sys/block/sda");
    // Disks are not listed in this description, so a removed one drops out of the count, unlike
    // the interface above that keeps its place.
    ASSERT_EQ(TolviGetDiskDriveCount(0, &count), 0u);
    EXPECT_EQ(count, 0);
    int32_t attrs = 0;
    EXPECT_EQ(TolviGetDiskDriveSMARTAttrCount(0, 0, &attrs), 65538u);
}

TEST(LinuxTree, PciDevicesFromASysfsTreeAndOneHalfGone) {
    NEEDS_NAMESPACE();
    KernelTree tree;
    tree.cover("/sys/bus");
    std::string dev = "/sys/bus/pci/devices/0000:00:1f.2/";
    tree.files(dev, {{"vendor", "0x8086"},
                     {"device", "0x2922"},
                     {"class", "0x010601"},
                     {"irq", "0"},
                     {"resource", ""},
                     {"config", ""}});
    Board board(R"({"pciDevices": [{"id": "0000:00:1f.2", "name": "SATA"}]})");
    ASSERT_EQ(board.init(), 0u);
    PciDeviceRecord r[2]{};
    ASSERT_EQ(TolviGetPciDeviceList(0, r, 2), 0u);
    // Slot and function are taken from the folder's name: 1f is hexadecimal, so slot 31, function
    // 2.
    EXPECT_EQ(r[0].slot, 0x1f);
    EXPECT_EQ(r[0].funct, 2);
    EXPECT_EQ(r[0].vendorId, 0x8086);
    EXPECT_EQ(r[0].classId, 0x010601);
    EXPECT_STREQ(r[0].deviceName, "SATA");
    // The tree holds only numbers, so the vendor and class texts must be looked up in an id
    // database outside it.
    EXPECT_STREQ(r[0].vendorName, "Intel Corporation");
    EXPECT_STREQ(r[0].className, "SATA controller");
    // A device whose files go while libpci reads it: a status, not an exit.
    tree.remove(dev + "vendor");
    // By default libpci prints its error and ends the process. The captured text shows that its
    // message still comes out while the call returns a status.
    testing::internal::CaptureStderr();
    int32_t count = 0;
    EXPECT_EQ(TolviGetPciDeviceCount(0, &count), 65547u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("libpci"), std::string::npos);
}

TEST(LinuxTree, SystemStateIsRefusedUnlessAllowed) {
    // Only the refusals: no call here reaches a login manager.
    Board board(R"({"systemState": {"allow": []}})");
    ASSERT_EQ(board.init(), 0u);
    EXPECT_EQ(TolviSetSystemState(0, 1), 65548u);
    EXPECT_EQ(TolviSetSystemState(0, 2), 65548u);
    EXPECT_EQ(TolviSetSystemState(0, 0), 65539u);
    EXPECT_EQ(TolviSetSystemState(0, 5), 65539u);
}

}  // namespace

int main(int argc, char **argv) {
    // Before any thread: the namespace is the process's for its whole run.
    if (!tlxtest::enterMountNamespace())
        std::fprintf(stderr, "not root or no mount namespace: the kernel tree tests skip\n");
    // Reached with or without the namespace: a failed set-up only makes the tests that need it
    // skip, and the others still run.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
