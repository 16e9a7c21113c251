// Failed log-ins against a running service: reported with the client's
// address and never the credentials, the address locked out after repeated
// failures while another address logs in as before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "expected_replies.h"
#include "http_client.h"
#include "service_process.h"

namespace tolvi::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kBootCounter = R"({"ret": 0, "outs": [{"i": "bootCount", "v": 17}]})";
constexpr auto kFirstLockout = std::chrono::seconds(4);

class LoginGuardHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        ServiceOptions options;
        options.loginLockout = true;
        ASSERT_TRUE(service_.start(options)) << service_.failure;
    }

    // The body of a boot counter call from the loopback address `from`.
    std::string callFrom(const char *from, const std::string &password) {
        HttpConnection conn;
        conn.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, from, &address.sin_addr);
        EXPECT_EQ(bind(conn.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        address.sin_port = htons(static_cast<uint16_t>(service_.plainPort));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        EXPECT_EQ(connect(conn.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_TRUE(
            sendAll(conn, postRequest("/ws/tolvipost", formBody("TolviGetBootCounter", "[]"),
                                      basicAuth(password))));
        std::optional<HttpReply> reply = readReply(conn);
        return reply ? reply->body : "(no reply)";
    }

    ServiceProcess service_;
};

TEST_F(LoginGuardHttp, RepeatedFailuresLockOutTheirAddressOnly) {
    const std::string guess = "guess-4711";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(callFrom("127.0.0.5", guess), kAuthFailure) << i;
    EXPECT_EQ(callFrom("127.0.0.5", defaultPassword()), kBootCounter) << "five failures are free";

    for (int i = 0; i < 5; ++i) EXPECT_EQ(callFrom("127.0.0.5", guess), kAuthFailure) << i;
    const Clock::time_point sixth = Clock::now();
    EXPECT_EQ(callFrom("127.0.0.5", guess), kAuthFailure);
    // The right password does not open a locked-out address; the check is
    // only sure while the first lock-out lasts.
    const std::string locked = callFrom("127.0.0.5", defaultPassword());
    if (Clock::now() - sixth < kFirstLockout) {
        EXPECT_EQ(locked, kAuthFailure);
    }
    EXPECT_EQ(callFrom("127.0.0.6", defaultPassword()), kBootCounter) << "another address";

    // The lock-out ends by itself.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    std::string after;
    while ((after = callFrom("127.0.0.5", defaultPassword())) != kBootCounter &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // polling the lock's end
    }
    EXPECT_EQ(after, kBootCounter);

    // The first lines at least: the rest may fall under the rate limit.
    const std::string log = service_.log();
    EXPECT_NE(log.find("TOLVI: failed log-in from 127.0.0.5 (wrong password)\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("127.0.0.6"), std::string::npos) << log;
    EXPECT_EQ(log.find(guess), std::string::npos) << log;
    EXPECT_EQ(log.find(basicAuth(guess).substr(6)), std::string::npos) << log;
}

}  // namespace
}  // namespace tolvi::test
