// A whole storage area through a running service: the largest write the
// service takes reads back identical, on one kept-alive connection, after a
// restart and across plain HTTP and TLS, within a small memory bound.
#include <gtest/gtest.h>
#include <jansson.h>

#include <fstream>
#include <random>
#include <sstream>

#include "http_client.h"
#include "service_process.h"

namespace tolvi::test {
namespace {

constexpr size_t kAreaSize = 262144;

std::string base64(const std::string &bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; k++)
            group = group << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; k++)
            text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// The peak resident memory of a process so far, in KiB.
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class Storage : public ::testing::Test {
  protected:
    void SetUp() override {
        options_.board = R"({"storage": {"folder": "areas", "areas": [{"size": 262144}]}})";
        ASSERT_TRUE(service_.start(options_)) << service_.failure;
    }

    // One call on `conn`; the reply body.
    std::string call(HttpConnection &conn, const std::string &name, const std::string &data) {
        EXPECT_TRUE(sendAll(conn, postRequest("/ws/tolviremote", formBody(name, data),
                                              basicAuth(defaultPassword()))));
        std::optional<HttpReply> reply = readReply(conn, 30000);
        return reply ? reply->body : "(no reply)";
    }
    std::string writeArea(HttpConnection &conn, const std::string &text) {
        return call(
            conn, "TolviStorageWrite",
            R"([{"i": "storageNr", "v": 0}, {"i": "offset", "v": 0}, {"i": "data", "v": ")" + text +
                R"("}, {"i": "dataLength", "v": 262144}])");
    }
    std::string readArea(HttpConnection &conn) {
        return call(conn, "TolviStorageRead",
                    R"([{"i": "storageNr", "v": 0}, {"i": "offset", "v": 0},)"
                    R"( {"i": "dataLength", "v": 262144}])");
    }

    ServiceOptions options_;
    ServiceProcess service_;
};

TEST_F(Storage, WholeAreaReadsBackIdenticalAfterARestartAndOverBothPorts) {
    std::mt19937 random(7);
    std::string bytes(kAreaSize, '\0');
    for (char &byte : bytes) byte = static_cast<char>(random());
    const std::string text = base64(bytes);
    ASSERT_EQ(text.size(), 349528u);
    const std::string expected = R"({"ret": 0, "outs": [{"i": "data", "v": ")" + text + "\"}]}";

    HttpConnection conn = connectTo(service_.plainPort, false);
    ASSERT_TRUE(conn.open());
    // A first small call, so that the idle figure holds the worker and its
    // connection as they are for every call.
    ASSERT_EQ(call(conn, "TolviGetStorageCount", "[]"),
              R"({"ret": 0, "outs": [{"i": "storageCount", "v": 1}]})");
    long idle = peakKiB(service_.pid);

    EXPECT_EQ(writeArea(conn, text), R"({"ret": 0, "outs": []})");
    EXPECT_EQ(readArea(conn), expected);
    long peak = peakKiB(service_.pid);
    RecordProperty("peak_growth_kib", std::to_string(peak - idle));
#ifndef TOLVI_SANITIZED
    // A sanitizer's shadow memory and quarantine say nothing of the service's own.
    EXPECT_LT(peak - idle, 2048) << "idle " << idle << " KiB, peak " << peak << " KiB";
#endif

    EXPECT_EQ(service_.stop(), 0);
    ServiceOptions again = options_;
    again.keepRoot = true;
    ASSERT_TRUE(service_.start(again)) << service_.failure;
    HttpConnection fresh = connectTo(service_.tlsPort, true);
    ASSERT_TRUE(fresh.open());
    EXPECT_EQ(readArea(fresh), expected);

    // The other way round: written over TLS, read back over plain HTTP.
    std::string reversed(bytes.rbegin(), bytes.rend());
    const std::string reversedText = base64(reversed);
    EXPECT_EQ(writeArea(fresh, reversedText), R"({"ret": 0, "outs": []})");
    HttpConnection plain = connectTo(service_.plainPort, false);
    ASSERT_TRUE(plain.open());
    EXPECT_EQ(readArea(plain),
              R"({"ret": 0, "outs": [{"i": "data", "v": ")" + reversedText + "\"}]}");
}

}  // namespace
}  // namespace tolvi::test
