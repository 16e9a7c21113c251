// The simulated library's own contract: the trace line, injection of every
// kind of out value, board files, and concurrent calls.
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "sim_fixture.h"
#include "tolvice.h"

namespace tolvi::test {
namespace {

using SimLibrary = SimBoard;

// Keeps the text untouched, unlike trace(), which parses and reprints each line and so would hide
// differences in spacing.
std::vector<std::string> rawLines(const std::filesystem::path &file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Fixes the written format down to the blanks after colons and commas, for readers that compare
// the file as text.
TEST_F(SimLibrary, TraceLineIsExact) {
    ASSERT_EQ(useBoard("{}"), 0u);
    TolviSetFanModeManual(0, 3, 44);
    EXPECT_EQ(rawLines(dir_ / "trace.jsonl"),
              std::vector<std::string>{R"({"call": "TolviSetFanModeManual", "args": [0, 3, 44]})"});
}

// Calls the library directly, so that the arguments reach it without the dispatcher's own checks
// and narrowing.
TEST_F(SimLibrary, TraceShowsEachKindOfArgument) {
    ASSERT_EQ(useBoard("{}"), 0u);
    const uint8_t bytes[] = {'A', 'B', 'C'};
    // Three bytes are at hand but the length says 2, so the trace holds "QUI=", the base64 of A
    // and B.
    TolviStorageWrite(0, 1, 8, bytes, 2);    // as many bytes as the length gives
    TolviStorageWrite(0, 1, 8, nullptr, 2);  // an absent buffer
    uint8_t read[8];
    uint32_t length = 5;
    // The buffer is traced as "out" because its content does not exist yet, while the length is
    // also input and shows its value on entry, 5.
    TolviI2cRead(0, 200, 0xA0, 16, 1, read, &length);  // in/out length on entry
    TolviI2cRead(0, 1, 2, 3, 4, nullptr, &length);
    // Can stay unset: a pure out value is traced as "out", whatever it holds.
    int8_t percentage;
    TolviGetCpuPerformance(0, &percentage);
    TolviSetCpuPerformance(0, -56);
    TolviSmbusWriteWord(0, 1, 2, 3, 65535);
    EXPECT_EQ(trace(), (std::vector<std::string>{
                           R"({"call":"TolviStorageWrite","args":[0,1,8,"QUI=",2]})",
                           R"({"call":"TolviStorageWrite","args":[0,1,8,null,2]})",
                           R"({"call":"TolviI2cRead","args":[0,200,160,16,1,"out",5]})",
                           R"({"call":"TolviI2cRead","args":[0,1,2,3,4,null,5]})",
                           R"({"call":"TolviGetCpuPerformance","args":[0,"out"]})",
                           R"({"call":"TolviSetCpuPerformance","args":[0,-56]})",
                           R"({"call":"TolviSmbusWriteWord","args":[0,1,2,3,65535]})",
                       }));
}

TEST_F(SimLibrary, TraceStartsWithInitialisationAndSurvivesConcurrency) {
    // Sets up by hand what useBoard does, because useBoard clears the trace and with it the
    // initialisation line that is checked here.
    std::filesystem::path board = dir_ / "board.json";
    std::ofstream(board) << "{}";
    setenv("TOLVI_SIM_BOARD", board.c_str(), 1);
    setenv("TOLVI_SIM_TRACE", (dir_ / "trace.jsonl").c_str(), 1);
    uint32_t handle = 0;
    ASSERT_EQ(TolviLibInitialize(0, 0, &handle, 0, 0), 0u);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(trace(),
              std::vector<std::string>{R"({"call":"TolviLibInitialize","args":[0,0,"out",0,0]})"});

    clearTrace();
    std::vector<std::thread> threads;
    // Eight threads with 200 calls each must leave 1600 lines. A lost line changes the count, and
    // two lines written into each other no longer equal the expected text.
    for (int t = 0; t < 8; t++)
        threads.emplace_back([] {
            for (int i = 0; i < 200; i++) {
                int32_t count;
                TolviGetBootCounter(0, &count);
            }
        });
    for (auto &thread : threads) thread.join();
    std::vector<std::string> lines = trace();
    EXPECT_EQ(lines.size(), 1600u);
    // An assertion, so that a broken trace stops at its first bad line instead of reporting up to
    // 1600.
    for (const std::string &line : lines)
        ASSERT_EQ(line, R"({"call":"TolviGetBootCounter","args":[0,"out"]})");
    // Unlike an out value, the handle is passed by value here, so the trace shows the number that
    // the initialisation gave out.
    TolviLibUnInitialize(handle);
    EXPECT_EQ(lastArgs("TolviLibUnInitialize"), "[28865]");
}

// Injected numbers are cut to the width of the C type: 300 becomes 44 in 8 bits, 4294967295
// becomes -1 in a signed 32-bit value, and 65537 becomes 1 in 16 bits. A status of -1 comes back
// as 0xFFFFFFFF.
TEST_F(SimLibrary, InjectsScalarsInTheirCTypes) {
    ASSERT_EQ(useBoard(R"({"inject": {
        "TolviGetFanSpeed": {"status": 16, "out": [300, 4294967295]},
        "TolviGpioGetDirectionCaps": {"out": [null, 1]},
        "TolviSmbusReadWord": {"status": -1, "out": [65537]}}})"),
              0u);
    // The starting values differ from the expected ones, so an out value that was never written
    // would show.
    uint8_t pwm = 7;
    int32_t rpm = 7;
    EXPECT_EQ(TolviGetFanSpeed(0, 1, &pwm, &rpm), 16u);
    EXPECT_EQ(pwm, 44);
    EXPECT_EQ(rpm, -1);
    uint8_t isInput = 9, isOutput = 9;
    EXPECT_EQ(TolviGpioGetDirectionCaps(0, 1, &isInput, &isOutput), 0u);
    EXPECT_EQ(isInput, 9);  // null leaves the value as the caller left it
    EXPECT_EQ(isOutput, 1);
    uint16_t word = 0;
    EXPECT_EQ(TolviSmbusReadWord(0, 1, 2, 3, &word), 0xFFFFFFFFu);
    EXPECT_EQ(word, 1);
}

TEST_F(SimLibrary, InjectsRecordsAndRecordLists) {
    ASSERT_EQ(useBoard(R"({"inject": {
        "TolviGetCpuInfo": {"out": [{"cpuName": "Quad ARM", "cpuMaxCoreSpeed": 1.7, "l2Cache": -1}]},
        "TolviGetTempSensorList": {"out": [[{"name": "a", "value": 1}, {"name": "b", "value": 2},
                                            {"name": "c", "value": 3}]]},
        "TolviGetDiskDriveSMARTAttrs": {"out": [[{"attrID": 5, "rawValue": "AQIDBAUG"}]]}}})"),
              0u);
    CpuInfoRecord cpu;
    // A known pattern in each byte makes an unwritten 32-bit field read 0x11111111, which tells it
    // from a field that was set to 0.
    std::memset(&cpu, 0x11, sizeof cpu);
    EXPECT_EQ(TolviGetCpuInfo(0, &cpu), 0u);
    EXPECT_STREQ(cpu.cpuName, "Quad ARM");
    // Compared with the float 1.7f, since the JSON number is rounded to the field's type; the
    // double 1.7 would not be equal.
    EXPECT_EQ(cpu.cpuMaxCoreSpeed, 1.7f);
    EXPECT_EQ(cpu.l2Cache, -1);
    EXPECT_EQ(cpu.cpuCount, 0x11111111);  // missing fields stay as the caller left them

    // Room for two records while three are injected: a third one written would run past the array.
    SensorRecord sensors[2] = {};
    EXPECT_EQ(TolviGetTempSensorList(0, sensors, 2), 0u);  // only min(count, given) records
    EXPECT_STREQ(sensors[1].name, "b");
    EXPECT_EQ(sensors[1].value, 2);

    // The opposite case: one record is injected for two places, so the second keeps its zeros.
    SmartAttributeRecord attrs[2] = {};
    EXPECT_EQ(TolviGetDiskDriveSMARTAttrs(0, 0, attrs, 2), 0u);
    EXPECT_EQ(attrs[0].attrID, 5);
    // Raw values are given as base64; "AQIDBAUG" stands for the six bytes 1 to 6.
    EXPECT_EQ(std::memcmp(attrs[0].rawValue, "\1\2\3\4\5\6", 6), 0);
    EXPECT_EQ(attrs[1].attrID, 0);
}

TEST_F(SimLibrary, InjectsTextFieldsByTheirRules) {
    // A text field can be given as a plain string, which gets a terminating zero when there is
    // room, or as a base64 object, whose bytes are copied without one.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviGetBoardInfo": {"out": [{
        "boardName": "short", "boardVersion": {"base64": "//4="},
        "boardSerialNumber": ")" +
                       std::string(130, 'x') + R"("}]}}})"),
              0u);
    BoardInfoRecord info;
    // The filler shows where writing stopped: the first z after a field's content was not touched.
    std::memset(&info, 'z', sizeof info);
    ASSERT_EQ(TolviGetBoardInfo(0, &info), 0u);
    EXPECT_EQ(std::string(info.boardName, 7), std::string("short\0z", 7));  // one zero byte after
    EXPECT_EQ(std::string(info.boardVersion, 3), std::string("\xff\xfez", 3));   // raw, as given
    EXPECT_EQ(std::string(info.boardSerialNumber, 128), std::string(128, 'x'));  // at most 128
    EXPECT_EQ(info.biosVersion[0], 'z');
}

TEST_F(SimLibrary, InjectsByteBuffersAndInOutLengths) {
    ASSERT_EQ(useBoard(R"({"inject": {
        "TolviI2cRead": {"out": ["QUJDREVG", 200]},
        "TolviGetPerformanceStateDescription": {"out": ["SGk="]}}})"),
              0u);
    // The last byte is a guard. The length says 3, so of the six injected bytes A to F just three
    // may land and 0xEE must survive.
    uint8_t data[4] = {0, 0, 0, 0xEE};
    uint32_t length = 3;
    EXPECT_EQ(TolviI2cRead(0, 1, 2, 3, 1, data, &length), 0u);
    EXPECT_EQ(std::string(data, data + 4), "ABC\xEE");  // never more than the buffer's size
    EXPECT_EQ(length, 200u);                            // the length, as given
    // The call before left 200 in the length, far more than the array holds, so it is set again.
    length = 3;
    EXPECT_EQ(TolviI2cRead(0, 1, 2, 3, 1, nullptr, &length), 0u);  // an absent buffer: untouched

    // Zero-filled, so the two bytes injected are sure to end as a C string.
    uint8_t description[TOLVI_TEXT_FIELD_SIZE] = {};
    EXPECT_EQ(TolviGetPerformanceStateDescription(0, 1, description), 0u);
    EXPECT_STREQ(reinterpret_cast<char *>(description), "Hi");
}

// A status may be written as signed or unsigned 32-bit number: -2147483648 and 4294967295 arrive
// as 0x80000000 and 0xFFFFFFFF.
TEST_F(SimLibrary, InjectedStatusCoversTheWholeRange) {
    ASSERT_EQ(useBoard(R"({"inject": {"TolviGetBootCounter": {"status": 4294967295},
                                      "TolviGetSystemTemp": {"status": -2147483648},
                                      "TolviGetChipsetTemp": {}}})"),
              0u);
    // One variable serves the three calls; still being 5 at the end, it shows that none of them
    // wrote to it.
    int32_t value = 5;
    EXPECT_EQ(TolviGetBootCounter(0, &value), 0xFFFFFFFFu);
    EXPECT_EQ(TolviGetSystemTemp(0, &value), 0x80000000u);
    EXPECT_EQ(TolviGetChipsetTemp(0, &value), 0u);  // injected with neither: 0, untouched
    EXPECT_EQ(value, 5);
}

TEST_F(SimLibrary, InjectionCanFailTheInitialisation) {
    // The injection has to be read from the board before the initialisation settles its own
    // status, so that it can replace it.
    EXPECT_EQ(useBoard(R"({"inject": {"TolviLibInitialize": {"status": 7}}})"), 7u);
}

TEST_F(SimLibrary, BadBoardFilesSayWhereAndFail) {
    // The first case has its surplus comma on the second line, hence the 2 in the message.
    // 4294967296 is 2^32, one more than a status can hold.
    const std::pair<std::string, std::string> cases[] = {
        {"{\n  \"bootCount\": 5,,\n}", "board.json:2:"},
        {"[1, 2]", "a board description is a JSON object"},
        {R"({"bootCount": "many"})", "bootCount: expected an integer"},
        {R"({"boardInfo": {"boardName": 5}})", "boardInfo.boardName: expected a string"},
        {R"({"inject": {"TolviGetBootCounter": {"status": 4294967296}}})",
         "inject.TolviGetBootCounter.status"},
        {R"({"inject": []})", "inject: expected an object"},
    };
    for (const auto &[board, message] : cases) {
        std::string said = refusalOf(board);
        EXPECT_NE(said.find(message), std::string::npos) << board << " said: " << said;
    }
    // useBoard always writes the file it points to, so a missing file needs the variable set by
    // hand.
    setenv("TOLVI_SIM_BOARD", (dir_ / "missing.json").c_str(), 1);
    uint32_t handle = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_NE(TolviLibInitialize(0, 0, &handle, 0, 0), 0u);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("missing.json"), std::string::npos);
}

TEST_F(SimLibrary, EachInitialisationRereadsTheBoard) {
    ASSERT_EQ(useBoard(R"({"bootCount": 1, "inject": {"TolviGetIntruderStatus": {"status": 9}}})"),
              0u);
    int32_t value = 0;
    EXPECT_EQ(TolviGetBootCounter(0, &value), 0u);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(TolviGetIntruderStatus(0, &value), 9u);
    // The second board has no "inject", so the status 9 from the first must be gone as well as its
    // boot count.
    ASSERT_EQ(useBoard(R"({"bootCount": 2})"), 0u);
    EXPECT_EQ(TolviGetBootCounter(0, &value), 0u);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(TolviGetIntruderStatus(0, &value), 0u);
}

TEST_F(SimLibrary, ExampleBoardFileLoads) {
    std::ifstream in(TOLVI_EXAMPLE_BOARD);
    ASSERT_TRUE(in) << TOLVI_EXAMPLE_BOARD;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::testing::internal::CaptureStderr();
    // The text is copied into the test's own folder and loaded from there, so what the board
    // stores in files does not land beside the example.
    EXPECT_EQ(useBoard(text), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tolvi::test
