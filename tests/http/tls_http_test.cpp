// HTTPS: the same bytes as plain HTTP, from many clients at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "expected_replies.h"
#include "http_client.h"
#include "service_process.h"

namespace tolvi::test {
namespace {

// The 99 is the bootCount of the board that SetUp() passes, so the two must change together.
const std::string kBootCounterBody = R"({"ret": 0, "outs": [{"i": "bootCount", "v": 99}]})";

// GoogleTest builds a new fixture for each test, so each gets its own host, which the
// ServiceProcess destructor ends.
class Tls : public ::testing::Test {
  protected:
    void SetUp() override {
        ServiceOptions options;
        options.board = R"({"bootCount": 99})";
        // A fatal failure here keeps the test body from running against a service that is not
        // there.
        ASSERT_TRUE(service_.start(options)) << service_.failure;
    }
    ServiceProcess service_;
};

TEST_F(Tls, SameReplyBytesAsPlain) {
    const std::string request = postRequest(
        "/ws/tolviremote", formBody("TolviGetBootCounter", "[]"), basicAuth(defaultPassword()));
    // The raw reply is compared whole, so header order and line ends count as well as the body.
    const std::string expected = kCallHeader +
                                 "Content-Length: " + std::to_string(kBootCounterBody.size()) +
                                 "\r\n\r\n" + kBootCounterBody;
    for (bool tls : {false, true}) {
        HttpConnection conn = connectTo(tls ? service_.tlsPort : service_.plainPort, tls);
        ASSERT_TRUE(conn.open()) << tls;
        for (int round = 0; round < 2; ++round) {  // kept alive
            ASSERT_TRUE(sendAll(conn, request));
            std::optional<HttpReply> reply = readReply(conn);
            ASSERT_TRUE(reply) << tls;
            EXPECT_EQ(reply->raw(), expected) << tls;
        }
    }
}

TEST_F(Tls, ManyClientsAtOnce) {
    constexpr int kClients = 32;
    constexpr int kRounds = 15;
    const std::string good = postRequest("/ws/tolvipost", formBody("TolviGetBootCounter", "[]"),
                                         basicAuth(defaultPassword()));
    const std::string bad =
        postRequest("/ws/tolvipost", formBody("TolviGetBootCounter", "[]"), basicAuth("nope"));
    // Client threads only count their results; the expectations run on the main thread after the
    // joins.
    std::atomic<int> right{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        // c is copied because the loop changes it while threads run. Everything captured by
        // reference outlives them, as they are joined below.
        clients.emplace_back([&, c] {
            // Half the clients keep one connection, the others open one per call.
            HttpConnection kept;
            for (int round = 0; round < kRounds; ++round) {
                HttpConnection fresh;
                // Odd clients use kept, which lasts as long as the thread; even clients get a new
                // fresh each round. A kept connection is reopened only after it was dropped.
                HttpConnection &conn = c % 2 ? kept : fresh;
                if (!conn.open()) conn = connectTo(service_.tlsPort, true);
                // One call in three carries the wrong password, staggered by client: client 0 in
                // rounds 0, 3, 6 and so on, client 1 in rounds 2, 5, 8.
                bool authorised = (c + round) % 3 != 0;
                std::optional<HttpReply> reply;
                if (conn.open() && sendAll(conn, authorised ? good : bad)) reply = readReply(conn);
                // A refused call's connection closes after the reply.
                if (reply && reply->head.find("Connection: close\r\n") != std::string::npos)
                    conn = HttpConnection();
                // No reply at all counts as wrong, and a refused call must start with the same
                // kCallHeader as an accepted one.
                bool ok = reply && reply->head.starts_with(kCallHeader) &&
                          reply->body == (authorised ? kBootCounterBody
                                                     : R"({"auth": "authorization error"})");
                (ok ? right : wrong)++;
            }
        });
    }
    for (std::thread &client : clients) client.join();
    EXPECT_EQ(wrong.load(), 0);
    // 32 clients times 15 rounds make 480 calls, 160 of them refused on purpose and still counted
    // as right.
    EXPECT_EQ(right.load(), kClients * kRounds);
    // And the service is still there.
    HttpConnection after = connectTo(service_.tlsPort, true);
    ASSERT_TRUE(after.open());
    ASSERT_TRUE(sendAll(after, good));
    std::optional<HttpReply> reply = readReply(after);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, kBootCounterBody);
}

}  // namespace
}  // namespace tolvi::test
