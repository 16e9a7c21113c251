// A call request from its credentials and body to the complete reply bytes,
// and what reaches the log on the way.
#include "call_request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "expected_replies.h"
#include "password_store.h"

namespace tolvi {
namespace {

// Runs serveCallRequest from an authorization header and a form body to the finished reply text.
// The body struct hands its string out through a C-style read callback that returns 0 once nothing
// is left, so its offset shows how far the request was read. The fixture's serve joins the two,
// and bodyOf checks the header block and Content-Length before it returns the JSON. The password
// store is shared by the whole process, so each test starts by resetting it to the default
// password, which kGoodAuth carries.
struct StringBody {
    std::string bytes;
    size_t offset = 0;
    static int read(void *context, char *buffer, size_t size) {
        auto &body = *static_cast<StringBody *>(context);
        size_t n = std::min(size, body.bytes.size() - body.offset);
        body.bytes.copy(buffer, n, body.offset);
        body.offset += n;
        return static_cast<int>(n);
    }
};

using test::kCallHeader;

// "Basic " + base64("admin:default-pw")
const char *const kGoodAuth = "Basic YWRtaW46ZGVmYXVsdC1wdw==";

class CallRequest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char name[] = "/tmp/tolvi-web-call-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override {
        // Without the file the store falls back to the default password. The password change test
        // leaves another one in force, and kGoodAuth would fail in whatever runs after it.
        std::filesystem::remove(dir_ / "pw.hash");
        initPasswordStore((dir_ / "pw.hash").string());
    }

    // The reply, with what the body reader left unread in `rest`.
    std::string serve(const char *auth, const std::string &body, size_t *unread = nullptr) {
        StringBody source{body};
        BodyReader reader{{&source, StringBody::read}};
        std::string reply = serveCallRequest(auth, reader);
        if (unread) *unread = body.size() - source.offset;
        return reply;
    }
    // The JSON body of a reply, after checking the header block and length.
    std::string bodyOf(const std::string &reply) {
        EXPECT_EQ(reply.substr(0, kCallHeader.size()), kCallHeader);
        std::string rest = reply.substr(std::min(reply.size(), kCallHeader.size()));
        size_t end = rest.find("\r\n\r\n");
        EXPECT_NE(end, std::string::npos);
        std::string body = rest.substr(end + 4);
        // The whole rest of the header must be this one field, so a header added after kCallHeader
        // fails here too. The length counts the bytes after the blank line.
        EXPECT_EQ(rest.substr(0, end), "Content-Length: " + std::to_string(body.size()));
        return body;
    }

    static inline std::filesystem::path dir_;
};

TEST_F(CallRequest, AuthenticationFailuresLeaveTheBodyUnread) {
    const std::string body = "tolviCall=TolviGetBootCounter&data=%5B%5D";
    for (const char *auth :
         {static_cast<const char *>(nullptr), "Basic dXNlcjpwdw==", "Basic YWRtaW46d3Jvbmc="}) {
        size_t unread = 0;
        EXPECT_EQ(serve(auth, body, &unread),
                  kCallHeader + "Content-Length: 31\r\n\r\n{\"auth\": \"authorization error\"}");
        EXPECT_EQ(unread, body.size());
    }
}

TEST_F(CallRequest, MalformedFormBody) {
    // The second body is 16 bytes long and is refused, while the 18 bytes of `tolviCall=&data=[]`
    // in the next test pass as a call with an empty name. The third fails because data must follow
    // the call name directly.
    for (const char *body : {"", "tolviCall=&data=", "tolviCall=X&other=1&data=[]"})
        EXPECT_EQ(serve(kGoodAuth, body),
                  kCallHeader +
                      "Content-Length: 49\r\n\r\n"
                      "{\"error\": \"server error\", \"errorMsg\": \"bad data\"}");
}

TEST_F(CallRequest, ErrorObjects) {
    // The first case pairs an unknown name with empty data and expects the JSON error, so a parse
    // failure wins over an unknown function. The name is echoed without URL decoding, `%47`
    // included, and a byte that is not UTF-8 comes back as `?` so the reply remains valid JSON.
    const std::pair<const char *, const char *> cases[] = {
        {"tolviCall=X&data=", R"({"error": "JSON", "errorMsg": {"line": 1, "column": 0, )"
                              R"("position": 0, "text": "unexpected token near end of file"}})"},
        {"tolviCall=&data=[]", R"({"error": "Unknown Function", "errorMsg": ""})"},
        {"tolviCall=Tolvi%47etLibVersion&data=%5B%5D",
         R"({"error": "Unknown Function", "errorMsg": "Tolvi%47etLibVersion"})"},
        {"tolviCall=Nope\xff&data=[]", R"({"error": "Unknown Function", "errorMsg": "Nope?"})"},
    };
    for (auto [body, reply] : cases) EXPECT_EQ(bodyOf(serve(kGoodAuth, body)), reply) << body;
}

TEST_F(CallRequest, JsonErrorReportsWhereTheDataBroke) {
    std::string text = bodyOf(serve(kGoodAuth, "tolviCall=X&data=%5B%0A1,+%7D"));
    json_error_t error;
    JsonPtr reply(json_loads(text.c_str(), 0, &error));
    ASSERT_TRUE(reply) << text;
    json_t *message = json_object_get(reply.get(), "errorMsg");
    EXPECT_STREQ(json_string_value(json_object_get(reply.get(), "error")), "JSON");
    EXPECT_EQ(json_integer_value(json_object_get(message, "line")), 2);
    EXPECT_EQ(json_integer_value(json_object_get(message, "column")), 4);
    EXPECT_EQ(json_integer_value(json_object_get(message, "position")), 6);
    EXPECT_TRUE(json_is_string(json_object_get(message, "text")));
}

TEST_F(CallRequest, DeepNestingIsRefusedBeforeTheParserRecurses) {
    // Brackets inside strings do not count; 64 levels are data, 65 are not.
    std::string quoted =
        "tolviCall=X&data=" + std::string(64, '[') + R"("[[[{{{\"[")" + std::string(64, ']');
    // An unknown function in the reply means the data parsed. The escaped quote inside the string
    // must not end it, or the `[` behind it would count as a 65th level.
    EXPECT_EQ(bodyOf(serve(kGoodAuth, quoted)),
              R"({"error": "Unknown Function", "errorMsg": "X"})");
    // Depth is counted on decoded characters, so `%5B` opens a level like `[`, and objects count
    // like arrays.
    for (const std::string &open : {std::string("["), std::string("%5B"), std::string("{\"a\":")}) {
        std::string body = "tolviCall=X&data=";
        for (int i = 0; i < 100000; i++) body += open;
        std::string text = bodyOf(serve(kGoodAuth, body));
        EXPECT_NE(text.find(R"("error": "JSON")"), std::string::npos) << open;
        EXPECT_NE(text.find("maximum parsing depth reached"), std::string::npos) << text;
    }
}

TEST_F(CallRequest, PasswordChangeNeverReachesTheLog) {
    // "[{"i":"newPassword","v":"Geheim+1"},{"i":"oldPassword","v":"default-pw"}]"
    const std::string change =
        "tolviCall=TolviPasswd&data=%5B%7B%22i%22%3A%22newPassword%22%2C%22v%22%3A%22"
        "Geheim%2B1%22%7D%2C%7B%22i%22%3A%22oldPassword%22%2C%22v%22%3A%22default-pw%22%7D%5D";
    ::testing::internal::CaptureStderr();
    // Must run first: the broken call below logs in with the new password, and its JSON error,
    // instead of an authorization error, shows that the change is in force.
    std::string first = bodyOf(serve(kGoodAuth, change));
    // A broken password call: the parser's error text would quote the data.
    std::string broken =
        bodyOf(serve("Basic YWRtaW46R2VoZWltKzE=", "tolviCall=TolviPasswd&data=Geheim+1"));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, R"({"ret": 0, "outs": []})");
    EXPECT_TRUE(broken.starts_with(R"({"error": "JSON")")) << broken;
    EXPECT_NE(log.find("call: 'TolviPasswd' params: ''\n"), std::string::npos) << log;
    EXPECT_NE(log.find("response: '{\"ret\": 0, \"outs\": []}'\n"), std::string::npos) << log;
    // Both passwords are searched for in clear and in the base64 form the headers carry. `Geheim`
    // alone also matches the encoded spelling `Geheim%2B1`.
    for (const char *secret : {"Geheim", "default-pw", "ZGVmYXVsdC1wdw", "R2VoZWlt"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
}

// A misspelt password call is an unknown call, but its data holds the
// passwords all the same.
TEST_F(CallRequest, MisspeltPasswordCallsNeverReachTheLog) {
    // Each name contains the password call's name in some mix of case, with or without extra
    // characters, so an exact comparison would not be enough to blank the parameters.
    for (const char *name : {"tolvipasswd", "TolviPasswd+", "TOLVIPASSWD", "xTolviPasswd2"}) {
        ::testing::internal::CaptureStderr();
        std::string reply =
            bodyOf(serve(kGoodAuth, std::string("tolviCall=") + name + "&data=%5B%22Geheim%22%5D"));
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply,
                  std::string(R"({"error": "Unknown Function", "errorMsg": ")") + name + "\"}");
        EXPECT_EQ(log.find("Geheim"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("call: '") + name + "' params: ''"), std::string::npos)
            << log;
    }
}

// Each value costs the parser an allocation: many thousands of them in a few
// MiB of data are cut off like too deep a nesting.
TEST_F(CallRequest, TooManyValuesAreRefusedBeforeTheParserTakesThem) {
    std::string many = "tolviCall=X&data=[";
    for (int i = 0; i < 200000; i++) many += "{},";
    std::string text = bodyOf(serve(kGoodAuth, many));
    EXPECT_NE(text.find(R"("error": "JSON")"), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find("too many values"), std::string::npos) << text.substr(0, 200);
    // Several thousand values are data.
    std::string some = "tolviCall=X&data=[";
    // Each element holds five values: the object, the array, its two numbers and the string. With
    // the final 0 and the outer array that makes 7502.
    for (int i = 0; i < 1500; i++) some += "{\"i\":[1,2],\"v\":\"a,b\"},";
    some += "0]";
    EXPECT_EQ(bodyOf(serve(kGoodAuth, some)), R"({"error": "Unknown Function", "errorMsg": "X"})");
}

TEST_F(CallRequest, RejectionsAreLoggedWithoutTheToken) {
    ::testing::internal::CaptureStderr();
    serve(nullptr, "");
    serve("Basic dXNlcjpwdw==", "");
    serve("Basic YWRtaW46d3Jvbmc=", "");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no authorization token\n"), std::string::npos) << log;
    for (const char *token : {"dXNlcjpwdw", "d3Jvbmc", "YWRtaW46"})
        EXPECT_EQ(log.find(token), std::string::npos) << token << " in " << log;
    // An exact total for the three refusals, so an extra or a missing line fails as well.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
}

TEST_F(CallRequest, CallLineCarriesTheEncodedDataOfTheFirstChunk) {
    ::testing::internal::CaptureStderr();
    std::string text = bodyOf(serve(kGoodAuth, "tolviCall=NoSuchCall&data=%5B%5D"));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, R"({"error": "Unknown Function", "errorMsg": "NoSuchCall"})");
    // The parameters are logged as they arrived, before URL decoding: `%5B%5D` and not `[]`.
    EXPECT_NE(log.find("call: 'NoSuchCall' params: '%5B%5D'\n"), std::string::npos) << log;
}

TEST_F(CallRequest, LargeDataIsStreamedToTheParser) {
    // [" + 400 KB of "x" + "] as the data of an unknown call: parsed whole.
    std::string body = "tolviCall=Big&data=%5B%22" + std::string(400 * 1024, 'x') + "%22%5D";
    size_t unread = 1;
    EXPECT_EQ(bodyOf(serve(kGoodAuth, body, &unread)),
              R"({"error": "Unknown Function", "errorMsg": "Big"})");
    // The unknown name does not stop the reading early: the body is consumed to its last byte.
    EXPECT_EQ(unread, 0u);
}

}  // namespace
}  // namespace tolvi
