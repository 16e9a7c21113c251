/*
 * Gives each test its own folder, board file and trace file, and runs calls by name through the
 * dispatcher into the simulated library. The board and trace paths travel through environment
 * variables, which useBoard sets before it initialises the library, so a test calls useBoard
 * before anything else. Calls then append to the trace, which trace() reads back as compact JSON
 * and lastArgs() searches. Tests of one process share the environment and the current folder, so
 * they cannot run in parallel threads.
 */
#include "sim_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dispatcher.h"
#include "tolvice.h"

namespace tolvi::test {

std::string compact(json_t *value) {
    if (!value) return "null";
    char *text = json_dumps(value, JSON_COMPACT | JSON_ENCODE_ANY);
    std::string result(text ? text : "");
    std::free(text);
    return result;
}

void SimBoard::SetUp() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running side by side apart. Parameterised tests have
    // slashes in their names, which makes nested folders and is why create_directories is needed.
    dir_ =
        std::filesystem::temp_directory_path() / ("tolvi-test-" + std::to_string(getpid()) + "-" +
                                                  info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The folder is the board root: what a board keeps in files (storage
    // areas) goes there and goes away with it.
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
}

void SimBoard::TearDown() {
    unsetenv("TOLVI_SIM_BOARD");
    unsetenv("TOLVI_SIM_TRACE");
    // Step out of the folder before deleting it, since some platforms refuse to remove the current
    // one.
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
}

uint32_t SimBoard::useBoard(const std::string &boardJson) {
    std::filesystem::path board = dir_ / "board.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // library reads it.
    std::ofstream(board) << boardJson;
    setenv("TOLVI_SIM_BOARD", board.c_str(), 1);
    setenv("TOLVI_SIM_TRACE", (dir_ / "trace.jsonl").c_str(), 1);
    uint32_t handle = 0;
    uint32_t status = TolviLibInitialize(0, 0, &handle, 0, 0);
    // Drops the line that the initialisation itself traced.
    clearTrace();
    return status;
}

std::string SimBoard::call(const std::string &name, const std::string &dataJson) {
    json_error_t error;
    JsonPtr data(json_loads(dataJson.c_str(), JSON_DECODE_ANY, &error));
    EXPECT_TRUE(data) << "test data " << dataJson << ": " << error.text;
    JsonPtr reply = dispatchCall(name, data.get());
    return compact(reply.get());
}

std::vector<std::string> SimBoard::trace() {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "trace.jsonl");
    for (std::string line; std::getline(in, line);) {
        json_error_t error;
        JsonPtr value(json_loads(line.c_str(), 0, &error));
        lines.push_back(value ? compact(value.get()) : "unparsable: " + line);
    }
    return lines;
}

void SimBoard::clearTrace() {
    std::ofstream(dir_ / "trace.jsonl", std::ios::trunc);
}

std::string SimBoard::lastArgs(const std::string &function) {
    std::string result;
    std::string prefix = "{\"call\":\"" + function + "\",\"args\":";
    for (const std::string &line : trace())
        if (line.starts_with(prefix))
            result = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    return result;
}

std::string SimBoard::refusalOf(const std::string &boardJson) {
    ::testing::internal::CaptureStderr();
    EXPECT_NE(useBoard(boardJson), 0u) << boardJson;
    return ::testing::internal::GetCapturedStderr();
}

void InjectedCall::expectReply() {
    const InjectedCase &c = GetParam();
    ASSERT_EQ(useBoard(R"({"inject": {)" + c.inject + "}}"), 0u);
    EXPECT_EQ(call(c.call, c.data), c.reply);
}

void NarrowedCall::expectArgs() {
    const NarrowCase &c = GetParam();
    ASSERT_EQ(useBoard("{}"), 0u);
    // Setters of the demo board may say what they did; that is not the point here.
    ::testing::internal::CaptureStderr();
    call(c.call, c.data);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lastArgs(c.call), c.args);
}

}  // namespace tolvi::test
