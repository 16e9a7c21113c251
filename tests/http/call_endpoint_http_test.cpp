// The call endpoint as a client meets it: pre-flight, the call URIs, the
// reply bytes, and kept-alive connections after partly read bodies.
#include <gtest/gtest.h>

#include "expected_replies.h"
#include "http_client.h"
#include "service_process.h"

namespace tolvi::test {
namespace {

const std::string kBootCounter = R"({"ret": 0, "outs": [{"i": "bootCount", "v": 1234}]})";

// Each test starts a service of its own on a simulated board whose boot counter is fixed at 1234,
// so a successful call has known reply bytes.
class CallEndpoint : public ::testing::Test {
  protected:
    void SetUp() override {
        ServiceOptions options;
        options.board = R"({"bootCount": 1234})";
        // A fatal failure in SetUp keeps the test body from running against a service that is not
        // there.
        ASSERT_TRUE(service_.start(options)) << service_.failure;
        auth_ = basicAuth(defaultPassword());
    }

    // One request on a fresh connection; the whole reply, or "" when none came.
    std::string exchange(const std::string &request) {
        HttpConnection conn = connectTo(service_.plainPort, false);
        // EXPECT and not ASSERT: the fatal assertions of GoogleTest return without a value, which
        // a function returning a string cannot do.
        EXPECT_TRUE(conn.open());
        EXPECT_TRUE(sendAll(conn, request));
        std::optional<HttpReply> reply = readReply(conn);
        return reply ? reply->raw() : "";
    }
    std::string call(const std::string &body, const char *uri = "/ws/tolviremote") {
        return exchange(postRequest(uri, body, auth_));
    }

    ServiceProcess service_;
    // The whole header value for the default password, "Basic " included.
    std::string auth_;
};

TEST_F(CallEndpoint, PreflightForAnyUriWithoutCredentials) {
    for (const char *uri : {"/index.html", "/ws/tolvipost", "/ws/tolviremote", "/nothing/here"})
        EXPECT_EQ(exchange(std::string("OPTIONS ") + uri + " HTTP/1.1\r\nHost: x\r\n\r\n"),
                  kPreflight)
            << uri;
    // The method is matched exactly: this one goes to static serving.
    std::string lower = exchange("options /index.html HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(lower, kPreflight);
    // No reply at all comes back as "", which also differs from the pre-flight reply, so it has to
    // be ruled out separately.
    EXPECT_FALSE(lower.empty());
}

TEST_F(CallEndpoint, CallReplyBytesOnBothUris) {
    std::string body = formBody("TolviGetBootCounter", "[]");
    EXPECT_EQ(call(body, "/ws/tolviremote"), callReply(kBootCounter));
    EXPECT_EQ(call(body, "/ws/tolvipost"), callReply(kBootCounter));
    // The query string takes no part in matching the URI.
    EXPECT_EQ(call(body, "/ws/tolvipost?x=1"), callReply(kBootCounter));
    // Any method reaches the call URIs.
    EXPECT_EQ(exchange("PUT /ws/tolvipost HTTP/1.1\r\nHost: x\r\nAuthorization: " + auth_ +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body),
              callReply(kBootCounter));
}

TEST_F(CallEndpoint, OtherPathsAreStaticFiles) {
    std::string body = formBody("TolviGetBootCounter", "[]");
    // The call URIs are matched whole and by case: a trailing slash, capitals or a suffix each
    // make a different path. Only the missing call header is checked, since these paths need not
    // name a file that exists.
    for (const char *uri : {"/ws/tolvipost/", "/WS/tolvipost", "/ws/tolvipost.html"}) {
        std::string reply = call(body, uri);
        EXPECT_FALSE(reply.starts_with(kCallHeader)) << uri;
        EXPECT_FALSE(reply.empty()) << uri;
    }
    std::string page = exchange("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    EXPECT_TRUE(page.ends_with("<html>TOLVI</html>\n")) << page;
}

TEST_F(CallEndpoint, AuthenticationFailures) {
    std::string body = formBody("TolviGetBootCounter", "[]");
    // In order: no header, an empty one, the scheme in lower case, another user, a wrong password,
    // and the right credentials with a space after them. The prefix is compared byte for byte, and
    // whatever follows it is hashed as it stands, so neither the lower-case "basic" nor the added
    // space is forgiven. substr(6) drops the six characters of "Basic ".
    const std::optional<std::string> headers[] = {
        std::nullopt,
        "",
        "basic " + basicAuth(defaultPassword()).substr(6),
        "Basic dXNlcjo=",  // "user:"
        basicAuth("wrong"),
        basicAuth(defaultPassword()) + " ",
    };
    for (const auto &header : headers)
        EXPECT_EQ(exchange(postRequest("/ws/tolvipost", body, header)), callReply(kAuthFailure))
            << header.value_or("(none)");
    // The exact bytes of the reply without credentials.
    EXPECT_EQ(exchange(postRequest("/ws/tolvipost", body, std::nullopt)),
              kCallHeader + "Content-Length: 31\r\n\r\n" + kAuthFailure);
}

TEST_F(CallEndpoint, MalformedFormBodies) {
    // The credentials are right, so this refusal comes from the form parser: a GET without a body
    // has no call name to find.
    EXPECT_EQ(
        exchange("GET /ws/tolvipost HTTP/1.1\r\nHost: x\r\nAuthorization: " + auth_ + "\r\n\r\n"),
        callReply(kBadData));
    // The first body is 10 + 6 = 16 bytes, one short of the 17 that a form needs; with "[]" as its
    // data the same empty name gets through, as the next test shows. The others have a field
    // between the name and the data, a capital in "tolviCall", and a name that is too long.
    const std::string bodies[] = {"tolviCall=&data=", "tolviCall=X&other=1&data=[]",
                                  "TolviCall=X&data=[]",
                                  "tolviCall=" + std::string(100, 'N') + "&data=[]"};
    for (const std::string &body : bodies) EXPECT_EQ(call(body), callReply(kBadData)) << body;
}

TEST_F(CallEndpoint, ErrorObjects) {
    // These bodies are well-formed forms that fail later. The call name is not URL-decoded, so
    // "%47" does not become "G" and the name is echoed as sent. The data is decoded:
    // "%5B%7B%7D%5D" is [{}], one entry for a call that takes none. The last body is exactly 17
    // bytes, so its empty data reaches the JSON parser, whose error comes before the unknown name
    // "X" is noticed.
    const std::pair<std::string, std::string> cases[] = {
        {"tolviCall=&data=[]", R"({"error": "Unknown Function", "errorMsg": ""})"},
        {"tolviCall=Tolvi%47etLibVersion&data=%5B%5D",
         R"({"error": "Unknown Function", "errorMsg": "Tolvi%47etLibVersion"})"},
        {"tolviCall=TolviGetBootCounter&data=%5B%7B%7D%5D",
         R"({"error": "wrong parameters nubmer", "errorMsg": {"expected": 0}})"},
        {"tolviCall=X&data=",
         R"({"error": "JSON", "errorMsg": {"line": 1, "column": 0, "position": 0, )"
         R"("text": "unexpected token near end of file"}})"},
    };
    for (const auto &[body, reply] : cases) EXPECT_EQ(call(body), callReply(reply)) << body;
}

TEST_F(CallEndpoint, LargeBodyIsReadWhole) {
    // 400 KB of data in one parameter entry: parsed, then judged by the call.
    std::string data = "[{\"i\": \"x\", \"v\": \"" + std::string(400 * 1024, 'a') + "\"}]";
    HttpConnection conn = connectTo(service_.plainPort, false);
    ASSERT_TRUE(
        sendAll(conn, postRequest("/ws/tolvipost", formBody("TolviGetBootCounter", data), auth_)));
    std::optional<HttpReply> reply = readReply(conn);
    ASSERT_TRUE(reply);
    // The complaint about the parameter count shows that the JSON was parsed to its end: a body
    // cut short would give a JSON error instead.
    EXPECT_EQ(reply->raw(),
              callReply(R"({"error": "wrong parameters nubmer", "errorMsg": {"expected": 0}})"));
    // The connection goes on.
    ASSERT_TRUE(
        sendAll(conn, postRequest("/ws/tolvipost", formBody("TolviGetBootCounter", "[]"), auth_)));
    // Bytes left over from the large body would be read here as the start of a request and spoil
    // this reply.
    reply = readReply(conn);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->raw(), callReply(kBootCounter));
}

// Body bytes that the endpoint did not read never count as the next request.
TEST_F(CallEndpoint, UnreadBodyIsNeverTakenForTheNextRequest) {
    // A complete request that needs no credentials: if the server ever took these body bytes for a
    // request, a pre-flight reply would give it away.
    const std::string smuggled = "OPTIONS /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string next =
        postRequest("/ws/tolvipost", formBody("TolviGetBootCounter", "[]"), auth_);
    // Each case leaves the body at a different point: before its first byte when authentication
    // fails, at the form check because of the leading "x", or inside the JSON at the surplus "]".
    // The body of 3 << 20 = 3145728 filler bytes is far larger than the others, and the pre-flight
    // is answered without using its body.
    const struct {
        std::string request;
        std::string reply;
    } cases[] = {
        {postRequest("/ws/tolvipost", smuggled, std::nullopt), callReply(kAuthFailure)},
        {postRequest("/ws/tolvipost", smuggled, basicAuth("wrong")), callReply(kAuthFailure)},
        {postRequest("/ws/tolvipost", "x" + smuggled, auth_), callReply(kBadData)},
        {postRequest("/ws/tolvipost", formBody("TolviGetBootCounter", "[]") + "]" + smuggled,
                     auth_),
         ""},  // a JSON error: checked below by its start
        {postRequest("/ws/tolvipost", std::string(3 << 20, 'x') + smuggled, std::nullopt),
         callReply(kAuthFailure)},
        {"OPTIONS /ws/tolvipost HTTP/1.1\r\nHost: x\r\nContent-Length: " +
             std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
         kPreflight},
    };
    for (const auto &c : cases) {
        HttpConnection conn = connectTo(service_.plainPort, false);
        ASSERT_TRUE(conn.open());
        sendAll(conn, c.request);  // a huge body may be cut short by the server's close
        std::optional<HttpReply> reply = readReply(conn);
        ASSERT_TRUE(reply) << c.request.substr(0, 80);
        if (c.reply.empty()) {
            // Only the start is compared, because the rest describes where and how the parsing
            // failed.
            EXPECT_TRUE(reply->body.starts_with(R"({"error": "JSON")")) << reply->body;
        } else {
            EXPECT_EQ(reply->raw(), c.reply);
        }
        // Either the connection serves the next request as such, or it closes.
        bool sent = sendAll(conn, next);
        // The reply is awaited whole: a late one must not count as a leftover.
        std::optional<HttpReply> second = sent ? readReply(conn, 30000) : std::nullopt;
        if (second) {
            EXPECT_EQ(second->raw(), callReply(kBootCounter));
        }
        // Once the awaited reply is in, nothing more may arrive. An extra reply here would mean
        // that the hidden request was answered as well.
        Leftover rest = readLeftover(conn, 200);
        EXPECT_EQ(rest.bytes, "") << c.request.substr(0, 80);
    }
}

// Stricter than the test above, where closing the connection is also accepted: after a refused
// call with a small body the same connection must serve the next one.
TEST_F(CallEndpoint, SmallUnreadBodiesKeepTheConnection) {
    HttpConnection conn = connectTo(service_.plainPort, false);
    const std::string body = formBody("TolviGetBootCounter", "[]");
    // Refused and accepted calls alternate, so unread bytes from any refusal would upset the call
    // that follows it.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(sendAll(conn, postRequest("/ws/tolvipost", body, basicAuth("wrong"))));
        std::optional<HttpReply> reply = readReply(conn);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->raw(), callReply(kAuthFailure));
        ASSERT_TRUE(sendAll(conn, postRequest("/ws/tolvipost", body, auth_)));
        reply = readReply(conn);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->raw(), callReply(kBootCounter));
    }
}

}  // namespace
}  // namespace tolvi::test
