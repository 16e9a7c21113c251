#include "call_request.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "debug_log.h"
#include "dispatcher.h"
#include "login_guard.h"
#include "password_store.h"

namespace tolvi {
namespace {

constexpr std::string_view kPasswordCall = "TolviPasswd";

// The reply when the JSON library cannot produce one (memory exhausted).
constexpr std::string_view kNoReplyBody =
    "{\"error\": \"server error\", \"errorMsg\": \"no reply\"}";

static_assert(CALL_REPLY_HEADER.size() == 216);
static_assert(AUTH_FAILURE_BODY.size() == 31);
static_assert(BAD_FORM_BODY.size() == 49);

// The deepest nesting of arrays and objects that a call's data may have. The
// parser recurses once per level on a web server worker's stack, which a few
// hundred levels would overflow; calls need three.
constexpr int kMaxNesting = 64;

// The most arrays, objects and further elements or members (each "[", "{"
// and ",") that a call's data may have. Every value costs the parser an
// allocation of its own, a small object several hundred bytes, so that a
// body of a few MiB could otherwise take hundreds of MiB; calls need a few
// dozen.
constexpr int kMaxValues = 10000;

// Jansson's character source: the decoded data, as much as it asks for, cut
// off where the nesting would pass kMaxNesting or the values kMaxValues, so
// that the parse fails there.
struct ParserFeed {
    BodyReader &reader;
    int depth = 0;
    int values = 0;
    bool inString = false;
    bool escaped = false;
    const char *cutReason = nullptr;  // Jansson-style words for the cut

    // Follows strings (with their escapes) and brackets; false for a
    // character that would pass a limit.
    bool admit(int c) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            return true;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) cutReason = "maximum parsing depth reached";
        } else if ((c == ']' || c == '}') && depth > 0) {
            depth--;
        }
        if ((c == '[' || c == '{' || c == ',') && ++values > kMaxValues)
            cutReason = "too many values";
        return cutReason == nullptr;
    }
};

// A body that could not be read whole fails the parse (no call runs on a
// part of its data).
size_t feedParser(void *buffer, size_t size, void *context) {
    auto &feed = *static_cast<ParserFeed *>(context);
    auto *out = static_cast<unsigned char *>(buffer);
    size_t n = 0;
    while (n < size && !feed.cutReason) {
        int c = nextDecodedChar(feed.reader);
        if (c < 0) {
            if (feed.reader.failed) return static_cast<size_t>(-1);
            break;
        }
        if (!feed.admit(c)) break;
        out[n++] = static_cast<unsigned char>(c);
    }
    return n;
}

// Names that are the password call's but for case or extra characters (a
// misspelling): their data holds passwords all the same.
bool mayHoldPasswords(std::string_view name) {
    std::string lower(name);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("tolvipasswd") != std::string::npos;
}

// Text as a JSON string even when it is not valid UTF-8 (a call name comes as
// raw bytes; a parse error text may end inside a character): then every byte
// outside ASCII becomes "?".
JsonPtr lenientString(std::string_view text) {
    if (JsonPtr exact{json_stringn(text.data(), text.size())}) return exact;
    std::string ascii(text);
    for (char &c : ascii)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') c = '?';
    return JsonPtr(json_stringn(ascii.data(), ascii.size()));
}

std::string withLength(std::string_view body) {
    std::string reply(CALL_REPLY_HEADER);
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    reply += body;
    return reply;
}

// The JSON text of a reply as the encoder hands it out, kept in pieces of at
// most kPieceBytes: one pass of the encoder, and no buffer that copies itself
// whole as it grows.
constexpr size_t kPieceBytes = 64 * 1024;

struct TextPieces {
    std::vector<std::string> pieces;
    size_t size = 0;
};

int appendText(const char *text, size_t size, void *context) {
    auto &all = *static_cast<TextPieces *>(context);
    all.size += size;
    while (size > 0) {
        if (all.pieces.empty() || all.pieces.back().size() == kPieceBytes)
            all.pieces.emplace_back();
        std::string &last = all.pieces.back();
        size_t n = std::min(size, kPieceBytes - last.size());
        last.append(text, n);
        text += n;
        size -= n;
    }
    return 0;
}

// The reply with `json` as its body. The JSON tree goes as soon as its text
// is made, and each piece of the text as soon as it is in the reply: a large
// reply is held about twice at the most, never three times.
std::string withJsonBody(JsonPtr json) {
    TextPieces text;
    if (!json || json_dump_callback(json.get(), appendText, &text, 0) != 0)
        return withLength(kNoReplyBody);
    json.reset();
    std::string reply(CALL_REPLY_HEADER);
    reply += "Content-Length: " + std::to_string(text.size) + "\r\n\r\n";
    reply.reserve(reply.size() + text.size);
    for (std::string &piece : text.pieces) {
        reply += piece;
        std::string().swap(piece);
    }
    return reply;
}

// The JSON text of a reply made by withJsonBody.
std::string_view bodyOf(std::string_view reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

}  // namespace

JsonPtr makeJsonErrorObject(const json_error_t &error) {
    JsonPtr text = lenientString(error.text);
    return JsonPtr(json_pack("{s:s, s:{s:i, s:i, s:i, s:O}}", "error", "JSON", "errorMsg", "line",
                             error.line, "column", error.column, "position", error.position, "text",
                             text.get()));
}

CallReply executeCall(const std::string &name, BodyReader &reader) {
    json_error_t error;
    ParserFeed feed{reader};
    JsonPtr data(json_load_callback(feedParser, &feed, JSON_DECODE_ANY, &error));
    if (!data) {
        // Jansson's own words for its depth limit, at the place of the cut.
        if (feed.cutReason) snprintf(error.text, sizeof error.text, "%s", feed.cutReason);
        return {makeJsonErrorObject(error), true};
    }
    JsonPtr reply =
        name == kPasswordCall ? passwordCall(data.get()) : dispatchCall(name, data.get());
    data.reset();
    if (!reply) {
        JsonPtr unknown = lenientString(name);
        reply.reset(
            json_pack("{s:s, s:O}", "error", "Unknown Function", "errorMsg", unknown.get()));
    }
    return {std::move(reply), false};
}

std::string serveCallRequest(const char *authorization, BodyReader &reader, const char *client) {
    if (authorization) debugLog(LOG_REQUEST, "authorization token received\n");
    if (client && loginGuard().lockedOut(client, GuardClock::now())) {
        return withLength(AUTH_FAILURE_BODY);
    }
    const AuthOutcome outcome = authorizeRequest(authorization);
    // A request without credentials guesses nothing; it is not a log-in.
    if (client && outcome == AuthOutcome::ok) loginGuard().passed(client);
    if (client && outcome == AuthOutcome::badHeader)
        loginGuard().failed(client, "not Basic credentials of admin", GuardClock::now());
    if (client && outcome == AuthOutcome::wrongPassword)
        loginGuard().failed(client, "wrong password", GuardClock::now());
    switch (outcome) {
        case AuthOutcome::noHeader:
            debugLog(LOG_REJECTED, "no authorization token\n");
            return withLength(AUTH_FAILURE_BODY);
        case AuthOutcome::badHeader:
            debugLog(LOG_REJECTED, "authorization token is not Basic credentials of admin\n");
            return withLength(AUTH_FAILURE_BODY);
        case AuthOutcome::wrongPassword:
            debugLog(LOG_REJECTED, "wrong password\n");
            return withLength(AUTH_FAILURE_BODY);
        case AuthOutcome::ok:
            break;
    }
    std::optional<std::string> name = parseFormBody(reader);
    if (!name) return withLength(BAD_FORM_BODY);

    // The password call's data holds passwords: it never reaches the log.
    bool secret = mayHoldPasswords(*name);
    std::string_view params = secret ? std::string_view("") : firstChunkData(reader);
    debugLog(LOG_REQUEST, "call: '%s' params: '%.*s'\n", name->c_str(),
             static_cast<int>(params.size()), params.data());
    CallReply reply = executeCall(*name, reader);
    std::string bytes = withJsonBody(std::move(reply.json));
    if (secret && reply.quotesData) {
        debugLog(LOG_REQUEST, "response: (parse error of the password call, withheld)\n");
    } else {
        std::string_view body = bodyOf(bytes);
        debugLog(LOG_REQUEST, "response: '%.*s'\n", static_cast<int>(body.size()), body.data());
    }
    return bytes;
}

}  // namespace tolvi
