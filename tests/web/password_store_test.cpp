// The password digest, the password file and the store's decisions.
#include "password_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base64.h"
#include "envelope.h"
#include "password_digest.h"
#include "password_file.h"

namespace tolvi {
namespace {

namespace fs = std::filesystem;

// Checks how a password becomes a digest, how the digest gets to and from its file, and what the
// store then decides. A password is base64 encoded, the digest is taken over that text, and the
// file holds it as 64 hex digits; a log-in header can thus be checked without decoding it.
// changePassword takes plain passwords, checkPassword the base64 text. The store is state shared
// by the process, so each store test calls initPasswordStore on a path in its own temporary folder
// before it asks anything.
std::string hex(const PasswordDigest &digest) {
    std::string text;
    char pair[3];
    for (uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::string base64Of(std::string_view text) {
    return base64Encode({reinterpret_cast<const uint8_t *>(text.data()), text.size()});
}

std::string basicHeader(std::string_view password) {
    // `admin:` has six bytes, which encode to exactly eight characters without padding, so the
    // encoded password can simply be appended to them.
    return "Basic YWRtaW46" + base64Of(password);
}

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/tolvi-web-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    void put(const std::string &name, const std::string &content) const {
        // The unnamed stream is closed at the end of this statement, so the content is in the file
        // when put returns. Binary mode keeps `\r\n` as written.
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string get(const std::string &name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
};

// Published GOST R 34.11-94 vectors for the test parameter set; the empty
// text also tells the CryptoPro set (981e5f3c...) apart.
TEST(PasswordDigest, KnownVectorsOfTheTestParameterSet) {
    const std::pair<const char *, const char *> vectors[] = {
        {"", "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d"},
        {"a", "d42c539e367c66e9c88a801f6649349c21871b4344c6a573f849fdce62f314dd"},
        {"abc", "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
        {"message digest", "ad4434ecb18f2c99b60cbe59ec3d2469582b65273f48de72db2fde16a4889a4d"},
        {"The quick brown fox jumps over the lazy dog",
         "77b7fa410c9ac58a25f49bca7d0468c9296529315eaca76bd1a10f376d1f4294"},
    };
    for (auto [text, digest] : vectors) EXPECT_EQ(hex(passwordDigest(text)), digest) << text;
}

TEST(PasswordDigest, IsTakenOverTheBase64TextOfThePasswordBytes) {
    EXPECT_EQ(digestOfPassword("tolvi01"), passwordDigest("dG9sdmkwMQ=="));
    // Bytes above 127 count as unsigned.
    EXPECT_EQ(digestOfPassword("\xff\xfe"), passwordDigest("//4="));
    // Base64 of nothing is nothing, so the empty password has the digest of the empty text; the
    // store tests below use that value.
    EXPECT_EQ(digestOfPassword(""), passwordDigest(""));
}

TEST(PasswordDigest, ComparisonSeesEveryByte) {
    PasswordDigest a = passwordDigest("x");
    // One flipped bit in the first, an inner and the last of the 32 bytes: a comparison that stops
    // early or skips the end would miss one of them.
    for (size_t i : {size_t{0}, size_t{17}, size_t{31}}) {
        PasswordDigest b = a;
        b[i] ^= 0x01;
        EXPECT_FALSE(sameDigest(a, b)) << i;
    }
    EXPECT_TRUE(sameDigest(a, passwordDigest("x")));
}

using PasswordFile = TempFolder;

TEST_F(PasswordFile, ReaderAcceptsExactly64LeadingHexDigitsOfEitherCase) {
    const std::string upper = "CE85B99CC46752FFFEE35CAB9A7B0278ABB4C2D2055CFF685AF4912C49490F8D";
    const std::string lower = hex(passwordDigest(""));
    // Reading looks at the first 64 characters and ignores whatever follows, but nothing may stand
    // before them: a space or a byte order mark in front is refused, as is a gap or a non-hex
    // character among the digits.
    const struct {
        std::string content;
        bool accepted;
    } cases[] = {
        {upper, true},
        {lower, true},
        {lower.substr(0, 32) + upper.substr(32), true},
        {upper + "\r\nanything after the digits", true},
        {upper + "Z", true},
        {upper.substr(0, 63), false},
        {" " + upper, false},
        {"\xef\xbb\xbf" + upper, false},
        {upper.substr(0, 20) + " " + upper.substr(20), false},
        {upper.substr(0, 40) + "G" + upper.substr(41), false},
        {"", false},
    };
    for (const auto &c : cases) {
        put("pw.hash", c.content);
        std::optional<PasswordDigest> digest = readPasswordFile(path("pw.hash"));
        EXPECT_EQ(digest.has_value(), c.accepted) << c.content;
        if (digest && c.accepted) {
            EXPECT_EQ(*digest, passwordDigest(""));
        }
    }
    EXPECT_FALSE(readPasswordFile(path("missing.hash")));
}

TEST_F(PasswordFile, DigestWithLeadingZeroByteRoundTrips) {
    PasswordDigest digest{};
    digest[5] = 0xAB;
    ASSERT_TRUE(writePasswordFile(path("pw.hash"), digest));
    // Five zero bytes give ten zeros, then comes AB, then 26 bytes give 52 more: every byte takes
    // two digits, or the length would fall short of 64.
    EXPECT_EQ(get("pw.hash"), "0000000000AB" + std::string(52, '0'));
    EXPECT_EQ(readPasswordFile(path("pw.hash")), digest);
}

TEST_F(PasswordFile, WriterReplacesTheFileWholeAndOwnerOnly) {
    put("pw.hash", "old content that is longer than sixty-four characters ...................");
    // Group and others may read the old file; the check for 0600 below then shows that its mode
    // was not carried over.
    chmod(path("pw.hash").c_str(), 0644);
    ASSERT_TRUE(writePasswordFile(path("pw.hash"), passwordDigest("")));
    EXPECT_EQ(get("pw.hash"), "CE85B99CC46752FFFEE35CAB9A7B0278ABB4C2D2055CFF685AF4912C49490F8D");
    struct stat info {};
    ASSERT_EQ(stat(path("pw.hash").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PasswordFile, FailedWriteLeavesTheOldFile) {
    // The password path is a folder: nothing can be renamed over it.
    fs::create_directory(dir_ / "taken");
    EXPECT_FALSE(writePasswordFile(path("taken"), passwordDigest("")));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
    EXPECT_FALSE(writePasswordFile(path("no/such/folder/pw.hash"), passwordDigest("")));
    // Only the folder itself is left, so neither failed write leaves a temporary file here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PasswordFile, StartRemovesOnlyTheTemporariesOfCutShortWrites) {
    put(".tolvi_psw.hash.tmp-a1B2c3", "half");  // what a write killed before its rename leaves
    // A user's own files beside it, whatever they look like, stay.
    const char *kept[] = {"tolvi_psw.hash.backup",    "tolvi_psw.hash.orig01",
                          "tolvi_psw.hash.a1B2c3",    ".tolvi_psw.hash.tmp-a1B2c3d",
                          ".tolvi_psw.hash.tmp-a1B2", ".other.tmp-a1B2c3"};
    // The name that gets removed is a dot, the password file's name, `.tmp-` and exactly six
    // characters. The kept ones miss it by the leading dot, by one character too many, by two too
    // few, or by another file name.
    for (const char *name : kept) put(name, "mine");
    put("tolvi_psw.hash", std::string(64, 'A'));
    initPasswordStore(path("tolvi_psw.hash"));
    EXPECT_FALSE(fs::exists(dir_ / ".tolvi_psw.hash.tmp-a1B2c3"));
    for (const char *name : kept) EXPECT_EQ(get(name), "mine") << name;
    EXPECT_EQ(get("tolvi_psw.hash"), std::string(64, 'A'));
}

using PasswordStore = TempFolder;

TEST_F(PasswordStore, StartsFromTheFileOrFallsBackToTheDefault) {
    const struct {
        const char *content;  // null: no file
        bool keepsFile;
    } cases[] = {
        {nullptr, false},
        {"not a digest", false},
        {"ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d", true},
    };
    for (const auto &c : cases) {
        fs::remove(dir_ / "pw.hash");
        if (c.content) put("pw.hash", c.content);
        initPasswordStore(path("pw.hash"));
        if (c.keepsFile) {
            EXPECT_TRUE(checkPassword(""));  // the digest of the empty password
            EXPECT_FALSE(checkPassword(base64Of("default-pw")));
            EXPECT_EQ(get("pw.hash"), c.content);
        } else {
            EXPECT_TRUE(checkPassword(base64Of("default-pw")));
            EXPECT_FALSE(checkPassword(""));
            // The fallback is also written at once, so the next start finds a readable file.
            EXPECT_EQ(readPasswordFile(path("pw.hash")), digestOfPassword("default-pw"));
        }
    }
}

// A damaged file loses the password it held: that is said, with the file.
TEST_F(PasswordStore, DamagedFileIsReplacedWithAWord) {
    put("pw.hash", "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8");  // 63
    ::testing::internal::CaptureStderr();
    initPasswordStore(path("pw.hash"));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(path("pw.hash")), std::string::npos) << said;
    EXPECT_TRUE(checkPassword(base64Of("default-pw")));
    // A missing file is a first start: nothing to say.
    fs::remove(dir_ / "pw.hash");
    ::testing::internal::CaptureStderr();
    initPasswordStore(path("pw.hash"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PasswordStore, DefaultIsInForceEvenWhenTheFileCannotBeWritten) {
    ::testing::internal::CaptureStderr();
    initPasswordStore(path("no/folder/pw.hash"));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot write the password file"), std::string::npos) << said;
    EXPECT_NE(said.find("no/folder/pw.hash"), std::string::npos) << said;
    EXPECT_TRUE(checkPassword(base64Of("default-pw")));
    EXPECT_FALSE(checkPassword(base64Of("other")));

    // A first start that writes the file says nothing.
    ::testing::internal::CaptureStderr();
    initPasswordStore(path("pw.hash"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PasswordStore, BoardPathsWithBackslashesNameFoldersOfTheRoot) {
    fs::create_directory(dir_ / "Windows");
    // On POSIX systems a backslash is an ordinary character in a file name. Unless the store turns
    // it into a slash, a single file with backslashes in its name would appear in /tmp instead.
    initPasswordStore(dir_.string() + "\\Windows\\pw.hash");
    EXPECT_TRUE(fs::exists(dir_ / "Windows" / "pw.hash"));
}

TEST_F(PasswordStore, AuthorizationDecision) {
    initPasswordStore(path("pw.hash"));
    // Moves away from the default, so that the last case can offer a password that was once valid.
    ASSERT_EQ(changePassword("s3cret", "default-pw"), STATUS_SUCCESS);
    const std::string good = basicHeader("s3cret");
    // The outcome hinges on the start `Basic YWRtaW46`, matched to the letter: another case, a
    // second space, a short prefix or another user is a bad header. Whatever follows it counts as
    // the password's base64 text, so even a trailing space or tab makes a wrong password.
    const struct {
        const char *header;
        AuthOutcome outcome;
    } cases[] = {
        {nullptr, AuthOutcome::noHeader},
        {good.c_str(), AuthOutcome::ok},
        {"", AuthOutcome::badHeader},
        {"Basic", AuthOutcome::badHeader},
        {"Basic YWRtaW4", AuthOutcome::badHeader},
        {"basic YWRtaW46czNjcmV0", AuthOutcome::badHeader},
        {"Basic  YWRtaW46czNjcmV0", AuthOutcome::badHeader},
        {"Basic dXNlcjpzM2NyZXQ=", AuthOutcome::badHeader},  // "user:s3cret"
        {"Bearer YWRtaW46czNjcmV0", AuthOutcome::badHeader},
        {"Basic YWRtaW46", AuthOutcome::wrongPassword},
        {"Basic YWRtaW46czNjcmV0 ", AuthOutcome::wrongPassword},
        {"Basic YWRtaW46czNjcmV0\t", AuthOutcome::wrongPassword},
        {"Basic YWRtaW46czNjcmVU", AuthOutcome::wrongPassword},
        {"Basic YWRtaW46ZGVmYXVsdC1wdw==", AuthOutcome::wrongPassword},  // the old one
    };
    for (const auto &c : cases)
        EXPECT_EQ(authorizeRequest(c.header), c.outcome) << (c.header ? c.header : "(none)");
}

TEST_F(PasswordStore, AcceptedCredentialsLoseTheirPassAtAChange) {
    initPasswordStore(path("pw.hash"));
    const std::string old = basicHeader("default-pw");
    // Several acceptances come first, so anything the store may keep of them has to lose its
    // effect at the change below.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(authorizeRequest(old.c_str()), AuthOutcome::ok);
    EXPECT_EQ(authorizeRequest(basicHeader("default-pX").c_str()), AuthOutcome::wrongPassword);
    ASSERT_EQ(changePassword("next", "default-pw"), STATUS_SUCCESS);
    EXPECT_EQ(authorizeRequest(old.c_str()), AuthOutcome::wrongPassword);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(authorizeRequest(basicHeader("next").c_str()), AuthOutcome::ok);
    // The old header is tried again after the new one has passed, since that acceptance must not
    // revive it.
    EXPECT_EQ(authorizeRequest(old.c_str()), AuthOutcome::wrongPassword);
    // A restart from the file knows nothing of earlier log-ins either.
    initPasswordStore(path("pw.hash"));
    EXPECT_EQ(authorizeRequest(basicHeader("next").c_str()), AuthOutcome::ok);
    EXPECT_EQ(authorizeRequest(old.c_str()), AuthOutcome::wrongPassword);
}

TEST_F(PasswordStore, EmptyAndNonAsciiPasswords) {
    initPasswordStore(path("pw.hash"));
    ASSERT_EQ(changePassword("", "default-pw"), STATUS_SUCCESS);
    EXPECT_EQ(authorizeRequest("Basic YWRtaW46"), AuthOutcome::ok);
    // Characters after the prefix count even if they decode to no byte, because the text itself is
    // digested.
    EXPECT_EQ(authorizeRequest("Basic YWRtaW46A"), AuthOutcome::wrongPassword);
    EXPECT_EQ(authorizeRequest("Basic YWRtaW46=="), AuthOutcome::wrongPassword);

    ASSERT_EQ(changePassword("p\xc3\xa4ss\xe2\x82\xac", ""), STATUS_SUCCESS);
    EXPECT_EQ(authorizeRequest(basicHeader("p\xc3\xa4ss\xe2\x82\xac").c_str()), AuthOutcome::ok);
    EXPECT_EQ(authorizeRequest("Basic YWRtaW46"), AuthOutcome::wrongPassword);
}

// The store behind "TolviPasswd", through its parameter array.
class PasswordCall : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        initPasswordStore(path("pw.hash"));
    }
    std::string call(const char *data) {
        json_error_t error;
        // JSON_DECODE_ANY admits a bare string as the whole text; without it the case `"a"` would
        // fail here instead of reaching passwordCall.
        JsonPtr value(json_loads(data, JSON_DECODE_ANY, &error));
        EXPECT_TRUE(value) << data;
        JsonPtr reply = passwordCall(value.get());
        // Sorted keys and compact form make the reply a fixed text to compare. json_dumps
        // allocates it, so it is freed here, and returns null on failure.
        char *text = json_dumps(reply.get(), JSON_SORT_KEYS | JSON_COMPACT);
        std::string result = text ? text : "";
        free(text);
        return result;
    }
};

TEST_F(PasswordCall, ParameterErrorsChangeNothing) {
    // A wrong number of parameters has an error object of its own. With two of them, newPassword
    // has to come first and both values must be strings, or the status is 65543; a wrong old
    // password gives 65545. The `params type` is Jansson's type number: 0 object, 1 array, 2
    // string, so an empty array is reported as 1.
    const std::pair<const char *, const char *> cases[] = {
        {R"([{"i":"newPassword","v":"a"},{"i":"oldPassword","v":"default-pw"},{"i":"x","v":1}])",
         R"({"error":"wrong parameters nubmer","errorMsg":{"expected":2}})"},
        {R"([{"i":"newPassword","v":"a"}])",
         R"({"error":"wrong parameters nubmer","errorMsg":{"expected":2}})"},
        {"[]", R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})"},
        {R"({"newPassword":"a"})",
         R"({"error":"parameters list is bad or empty","errorMsg":{"params type":0}})"},
        {R"("a")", R"({"error":"parameters list is bad or empty","errorMsg":{"params type":2}})"},
        {R"([{"i":"oldPassword","v":"default-pw"},{"i":"newPassword","v":"a"}])",
         R"({"outs":[],"ret":65543})"},
        {R"([{"i":"newPassword","v":7},{"i":"oldPassword","v":"default-pw"}])",
         R"({"outs":[],"ret":65543})"},
        {R"([{"i":"newPassword","v":"a"},{"i":"oldPassword","v":null}])",
         R"({"outs":[],"ret":65543})"},
        {R"([{"i":"newPassword","v":"a"},{"i":"oldPassword","v":"wrong"}])",
         R"({"outs":[],"ret":65545})"},
    };
    // A password too long for any log-in header to carry.
    const std::string tooLong = R"([{"i":"newPassword","v":")" + std::string(4097, 'x') +
                                R"("},{"i":"oldPassword","v":"default-pw"}])";
    const std::string before = get("pw.hash");
    EXPECT_EQ(call(tooLong.c_str()), R"({"outs":[],"ret":65543})");
    for (auto [data, reply] : cases) {
        EXPECT_EQ(call(data), reply) << data;
        EXPECT_TRUE(checkPassword(base64Of("default-pw")));
        // A refused call leaves both the password in force and the file's bytes alone; `before`
        // was read ahead of the first call.
        EXPECT_EQ(get("pw.hash"), before);
    }
}

TEST_F(PasswordCall, ChangeTakesEffectAndIsWrittenInUpperCase) {
    put("pw.hash", hex(digestOfPassword("default-pw")));  // lower case
    initPasswordStore(path("pw.hash"));
    EXPECT_EQ(call(R"([{"i":"newPassword","v":"n3w"},{"i":"oldPassword","v":"default-pw"}])"),
              R"({"outs":[],"ret":0})");
    EXPECT_TRUE(checkPassword(base64Of("n3w")));
    EXPECT_FALSE(checkPassword(base64Of("default-pw")));
    std::string file = get("pw.hash");
    EXPECT_EQ(readPasswordFile(path("pw.hash")), digestOfPassword("n3w"));
    EXPECT_EQ(file.size(), 64u);
    EXPECT_EQ(file.find_first_of("abcdef"), std::string::npos);
}

TEST_F(PasswordCall, FailedFileWriteAnswersErrorAndKeepsThePassword) {
    fs::create_directory(dir_ / "Windows");
    initPasswordStore(path("Windows/pw.hash"));
    // The folder has to exist during the start, which writes the default; removing it afterwards
    // makes only the change fail.
    fs::remove_all(dir_ / "Windows");
    EXPECT_EQ(call(R"([{"i":"newPassword","v":"n3w"},{"i":"oldPassword","v":"default-pw"}])"),
              R"({"outs":[],"ret":1})");
    // A change that cannot be saved must not come into force, or memory and file would disagree
    // and a restart would bring back another password.
    EXPECT_TRUE(checkPassword(base64Of("default-pw")));
    EXPECT_FALSE(checkPassword(base64Of("n3w")));
}

TEST_F(PasswordCall, LongestPasswordIsTaken) {
    // MAX_PASSWORD_LENGTH itself is still allowed, while the 4097 characters in the test of
    // parameter errors are not.
    const std::string longest(MAX_PASSWORD_LENGTH, 'y');
    EXPECT_EQ(changePassword(longest, "default-pw"), STATUS_SUCCESS);
    EXPECT_TRUE(checkPassword(base64Of(longest)));
}

TEST_F(PasswordCall, ConcurrentChangesLeaveOneWholePassword) {
    ASSERT_EQ(changePassword("start", "default-pw"), STATUS_SUCCESS);
    // Every thread knows the password it replaces only by trying all of them.
    const std::vector<std::string> passwords = {"start", "one", "two", "three", "four"};
    std::vector<std::thread> threads;
    for (size_t t = 1; t < passwords.size(); ++t) {
        // `t` is copied because the loop goes on changing it while the thread runs; the other
        // names are captured by reference and live until after the join.
        threads.emplace_back([&, t] {
            // A round tries each password as the old one until a change succeeds. It may find
            // none, if other threads change the password between the tries, so nothing is asserted
            // about single rounds.
            for (int round = 0; round < 20; ++round)
                for (const std::string &old : passwords)
                    if (changePassword(passwords[t], old) == STATUS_SUCCESS) break;
        });
    }
    for (std::thread &thread : threads) thread.join();
    std::optional<PasswordDigest> onFile = readPasswordFile(path("pw.hash"));
    ASSERT_TRUE(onFile);
    // Checking the old password, writing the file and replacing the digest have to act as one
    // step. If two changes overlapped, the file could hold one thread's digest and memory
    // another's; the loop therefore compares the file with the password that is accepted.
    int inForce = 0;
    for (const std::string &password : passwords) {
        if (checkPassword(base64Of(password))) {
            ++inForce;
            EXPECT_EQ(*onFile, digestOfPassword(password));
        }
    }
    EXPECT_EQ(inForce, 1);
}

}  // namespace
}  // namespace tolvi
