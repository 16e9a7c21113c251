// The board client's pieces that need no board: the call URL of an address and
// the form body.
#include "board_client.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

TEST(BoardClient, CallUrlOfAnAddress) {
    const std::pair<const char *, const char *> cases[] = {
        {"board-a", "https://board-a:7891/ws/tolviremote"},
        {"board-a:7000", "https://board-a:7000/ws/tolviremote"},
        {"[::1]", "https://[::1]:7891/ws/tolviremote"},
        {"[::1]:7000", "https://[::1]:7000/ws/tolviremote"},
        {"board-a/ws/tolvipost", "https://board-a:7891/ws/tolvipost"},
        {"http://board-a:7890", "http://board-a:7890/ws/tolviremote"},
        {"http://board-a:7890/", "http://board-a:7890/ws/tolviremote"},
        {"https://board-a/ws/tolvipost", "https://board-a/ws/tolvipost"},
    };
    for (auto [address, url] : cases) EXPECT_EQ(callUrlOf(address), url) << address;
}

TEST(BoardClient, FormBodyEncodesTheDataOnly) {
    // The value holds "+", "/" and "=", as base64 text does. A "+" left bare would be decoded as a
    // space, so it has to travel as %2B.
    JsonPtr data =
        paramArray({{"data", JsonPtr(json_string("a+b/c=="))}, {"n", JsonPtr(json_integer(-1))}});
    EXPECT_EQ(formBody("TolviStorageWrite", data.get()),
              "tolviCall=TolviStorageWrite&data=%5B%7B%22i%22%3A%22data%22%2C%22v%22%3A%22a%2Bb%"
              "2Fc%3D%3D%22%7D%2C%7B%22i%22%3A%22n%22%2C%22v%22%3A-1%7D%5D");
    // A null data pointer is sent as the JSON text null, not as an empty value.
    EXPECT_EQ(formBody("TolviWatchdogDisable", nullptr),
              "tolviCall=TolviWatchdogDisable&data=null");
}

TEST(BoardClient, OutputsOfAReply) {
    json_error_t error;
    JsonPtr reply(json_loads(
        R"({"ret": 16, "outs": [{"i": "pwm", "v": 44}, {"i": "rec", "v": [{"i": "name", "v": "CPU"}]}]})",
        0, &error));
    EXPECT_EQ(replyStatus(reply.get()), 16);
    EXPECT_EQ(json_integer_value(outputValue(reply.get(), "pwm")), 44);
    // The value of "rec" is itself a list of "i"/"v" entries, so outputValue must accept its own
    // result as well as a whole reply.
    EXPECT_STREQ(json_string_value(outputValue(outputValue(reply.get(), "rec"), "name")), "CPU");
    EXPECT_EQ(outputValue(reply.get(), "rpm"), nullptr);
    JsonPtr errorObject(json_loads(R"({"error": "Unknown Function"})", 0, &error));
    // An error object has no "ret": it must give no status, not 0, which would read as success.
    EXPECT_EQ(replyStatus(errorObject.get()), std::nullopt);
}

}  // namespace
}  // namespace tolvi
