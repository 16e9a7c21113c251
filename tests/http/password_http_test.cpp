// Logging in and changing the password through a running service, across
// restarts and with a password file that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "expected_replies.h"
#include "http_client.h"
#include "service_process.h"

namespace tolvi::test {
namespace {

namespace fs = std::filesystem;

// The reply that proves a log-in: the tests compare bootCounter's result with it to see whether a
// password is accepted.
const std::string kBootCounter = R"({"ret": 0, "outs": [{"i": "bootCount", "v": 17}]})";

// The values are inserted without JSON escaping, so they must not contain quotes or backslashes.
// The new password has to come first; ParameterErrors expects an error for the other order.
std::string passwordData(const std::string &newPassword, const std::string &oldPassword) {
    return R"([{"i": "newPassword", "v": ")" + newPassword + R"("}, {"i": "oldPassword", "v": ")" +
           oldPassword + R"("}])";
}

// Each test gets a service of its own, started with the default options. Each call opens a new
// connection and sends its password again, so a changed password shows at the very next call.
class Password : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(service_.start(options_)) << service_.failure; }

    // The JSON body of one call on a fresh connection, with the given password.
    std::string call(const std::string &password, const std::string &name, const std::string &data,
                     bool tls = false) {
        HttpConnection conn = connectTo(tls ? service_.tlsPort : service_.plainPort, tls);
        EXPECT_TRUE(conn.open());
        EXPECT_TRUE(
            sendAll(conn, postRequest("/ws/tolvipost", formBody(name, data), basicAuth(password))));
        std::optional<HttpReply> reply = readReply(conn);
        // The placeholder equals no expected JSON, so a missing reply fails the caller's
        // comparison and is readable in its message.
        return reply ? reply->body : "(no reply)";
    }
    std::string bootCounter(const std::string &password) {
        return call(password, "TolviGetBootCounter", "[]");
    }
    // A file that cannot be opened gives an empty string.
    std::string passwordFile() {
        std::stringstream text;
        text << std::ifstream(service_.root / "Windows" / "tolvi_psw.hash").rdbuf();
        return text.str();
    }

    ServiceOptions options_;
    ServiceProcess service_;
};

TEST_F(Password, DefaultPasswordIsWrittenAtFirstStart) {
    EXPECT_EQ(bootCounter(defaultPassword()), kBootCounter);
    std::string file = passwordFile();
    // The size is exact, so a line break after the 64 digits would fail too.
    EXPECT_EQ(file.size(), 64u);
    EXPECT_EQ(file.find_first_not_of("0123456789ABCDEF"), std::string::npos) << file;
    // Compares the complete permission set: the owner may read and write, and nobody else has any
    // access.
    EXPECT_EQ(
        fs::status(service_.root / "Windows" / "tolvi_psw.hash").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Password, ChangeTakesEffectForTheNextLogIn) {
    std::string before = passwordFile();
    // The log-in itself is right here and only the old password in the data is wrong. The refusal
    // therefore comes from the call, not as kAuthFailure, and must leave the file untouched.
    EXPECT_EQ(call(defaultPassword(), "TolviPasswd", passwordData("n\u00e4w pass", "wrong")),
              R"({"ret": 65545, "outs": []})");
    EXPECT_EQ(passwordFile(), before);
    EXPECT_EQ(
        call(defaultPassword(), "TolviPasswd", passwordData("n\u00e4w pass", defaultPassword())),
        R"({"ret": 0, "outs": []})");
    EXPECT_NE(passwordFile(), before);
    EXPECT_EQ(bootCounter(defaultPassword()), kAuthFailure);
    EXPECT_EQ(bootCounter("n\u00e4w pass"), kBootCounter);
    // The change has to hold on the TLS port as well, though it was made over the plain one.
    EXPECT_EQ(call("n\u00e4w pass", "TolviGetBootCounter", "[]", true), kBootCounter);
}

TEST_F(Password, PersistsAcrossARestart) {
    ASSERT_EQ(call(defaultPassword(), "TolviPasswd", passwordData("kept", defaultPassword())),
              R"({"ret": 0, "outs": []})");
    EXPECT_EQ(service_.stop(), 0);
    ServiceOptions again = options_;
    // The password file lies below the service's root, so the root must outlive the restart for
    // "kept" to work.
    again.keepRoot = true;
    ASSERT_TRUE(service_.start(again)) << service_.failure;
    EXPECT_EQ(bootCounter("kept"), kBootCounter);
    EXPECT_EQ(bootCounter(defaultPassword()), kAuthFailure);
}

TEST_F(Password, MalformedFileFallsBackToTheDefault) {
    ASSERT_EQ(call(defaultPassword(), "TolviPasswd", passwordData("kept", defaultPassword())),
              R"({"ret": 0, "outs": []})");
    EXPECT_EQ(service_.stop(), 0);
    // The digits are read before the file is opened for writing, which empties it. The new content
    // is the valid digest behind one space, 65 characters, so only the format is wrong.
    std::string digits = passwordFile();
    { std::ofstream(service_.root / "Windows" / "tolvi_psw.hash") << " " << digits; }
    ServiceOptions again = options_;
    again.keepRoot = true;
    ASSERT_TRUE(service_.start(again)) << service_.failure;
    EXPECT_EQ(bootCounter(defaultPassword()), kBootCounter);
    EXPECT_EQ(bootCounter("kept"), kAuthFailure);
    // Back to 64 characters: the start is expected to replace the malformed file, not just ignore
    // it.
    EXPECT_EQ(passwordFile().size(), 64u);
}

TEST_F(Password, UnwritableFileAnswersErrorAndKeepsThePassword) {
    // The folder of the password file goes away under the running service.
    fs::rename(service_.root / "Windows", service_.root / "gone");
    // The old password given is correct, so the error can only come from storing the new one. The
    // two log-ins below check that the password in use did not change either.
    EXPECT_EQ(call(defaultPassword(), "TolviPasswd", passwordData("lost", defaultPassword())),
              R"({"ret": 1, "outs": []})");
    EXPECT_EQ(bootCounter(defaultPassword()), kBootCounter);
    EXPECT_EQ(bootCounter("lost"), kAuthFailure);
}

TEST_F(Password, ParameterErrors) {
    // In turn: both names in the wrong order, a number where a string belongs, a third parameter,
    // and an empty list. Replies are compared byte for byte, spelling included.
    const std::pair<std::string, std::string> cases[] = {
        {R"([{"i": "oldPassword", "v": "x"}, {"i": "newPassword", "v": "y"}])",
         R"({"ret": 65543, "outs": []})"},
        {R"([{"i": "newPassword", "v": 1}, {"i": "oldPassword", "v": "y"}])",
         R"({"ret": 65543, "outs": []})"},
        {R"([{"i": "newPassword", "v": "a"}, {"i": "oldPassword", "v": "b"}, {}])",
         R"({"error": "wrong parameters nubmer", "errorMsg": {"expected": 2}})"},
        {"[]", R"({"error": "parameters list is bad or empty", "errorMsg": {"params type": 1}})"},
    };
    for (const auto &[data, reply] : cases)
        EXPECT_EQ(call(defaultPassword(), "TolviPasswd", data), reply) << data;
    // None of the rejected calls may have changed the password.
    EXPECT_EQ(bootCounter(defaultPassword()), kBootCounter);
}

}  // namespace
}  // namespace tolvi::test
