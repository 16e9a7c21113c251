// The configuration the service reads from its registry key: the reading
// rules, the listening ports text and the web server's options.
#include "server_config.h"

#include <gtest/gtest.h>

#include "registry_file.h"
#include "registry_values.h"
#include "service_test_support.h"

namespace tolvi::test {
namespace {

// The service's key as a registry file with these value lines would hold it.
RegistryKey keyWith(const std::vector<std::string> &lines) {
    // The value lines go through the real parser, so the tests see the same bytes as a key read
    // from a file.
    ParsedRegistryKey parsed =
        parseRegistryText(registryText(lines),
                          std::string("HKEY_LOCAL_MACHINE\\") + std::string(SERVICE_REGISTRY_KEY));
    EXPECT_TRUE(parsed.errors.empty());
    // If the text gave no key, the result is a key without values, not a missing one.
    return RegistryKey{parsed.values.value_or(RegistryValues{})};
}

// A null key stands for a key that does not exist. It must give the same ports as a key that
// exists but holds no values, which the end of the test checks.
TEST(ServerConfig, WithoutAKeyEveryValueTakesItsDefault) {
    const ServerConfig config = readServerConfig(nullptr);
    EXPECT_EQ(config.documentRoot, "windows\\tolvigui");
    EXPECT_EQ(config.passwordPath, "Windows\\tolvi_psw.hash");
    EXPECT_EQ(config.certificatePath, "windows\\tolvigui\\ssl_cert.pem");
    EXPECT_EQ(config.listeningPorts, "7890,7891s");
    // Numbers have no built-in default here: an absent one is an empty optional, and the caller
    // decides.
    EXPECT_FALSE(readNumberValue(nullptr, "SvcDelay"));

    const ServerOptions expected = {
        {"document_root", "windows/tolvigui"},
        {"enable_keep_alive", "yes"},
        {"listening_ports", "7890,7891s"},
        {"num_threads", "24"},
        {"ssl_certificate", "windows/tolvigui/ssl_cert.pem"},
        {"index_files", "index.html,index.htm,index.cgi"},
        {"static_file_cache_control", "no-cache"},
    };
    // The list is compared as a whole, so names, values and order all count. Paths have forward
    // slashes here although the configuration keeps its backslashes, and the password path is not
    // passed on.
    EXPECT_EQ(webServerOptions(config), expected);
    const RegistryKey empty = keyWith({});
    EXPECT_EQ(readServerConfig(&empty).listeningPorts, "7890,7891s");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct PortsCase {
    const char *name;
    std::vector<std::string> lines;
    const char *listeningPorts;
};

class ListeningPorts : public ::testing::TestWithParam<PortsCase> {};

TEST_P(ListeningPorts, FollowTheRegistryValues) {
    const RegistryKey key = keyWith(GetParam().lines);
    EXPECT_EQ(readServerConfig(&key).listeningPorts, GetParam().listeningPorts);
}

// The plain port counts only if UseNotSecured is not zero; the secure port needs no switch. When
// neither is left, both defaults apply together: UseNotSecured alone gives "7890,7891s", not
// "7890". The largest port is 65534. 0x80000000 is dropped as too large, where a signed comparison
// would see a negative number. Numbers are taken from up to four bytes, lowest first, whatever
// their type: 50,00 is 0x50 = 80, five bytes count as absent, and the text "x" is 78,00,00,00,
// which is not zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListeningPorts,
    ::testing::Values(
        PortsCase{"PlainOnly", {dwordLine("UseNotSecured", 1), dwordLine("ServerPort", 80)}, "80"},
        PortsCase{"PlainPortIgnoredWhenNotUsed",
                  {dwordLine("UseNotSecured", 0), dwordLine("ServerPort", 80),
                   dwordLine("ServerSecurePort", 443)},
                  "443s"},
        PortsCase{"PlainPortWithoutUseNotSecured",
                  {dwordLine("ServerPort", 80), dwordLine("ServerSecurePort", 443)},
                  "443s"},
        PortsCase{"Both",
                  {dwordLine("UseNotSecured", 1), dwordLine("ServerPort", 8080),
                   dwordLine("ServerSecurePort", 443)},
                  "8080,443s"},
        PortsCase{"AnyNonZeroUseNotSecured",
                  {dwordLine("UseNotSecured", 0xffffffff), dwordLine("ServerPort", 8080)},
                  "8080"},
        PortsCase{"UseNotSecuredAlone", {dwordLine("UseNotSecured", 1)}, "7890,7891s"},
        PortsCase{"NoSecurePortAndNotSecuredOff",
                  {dwordLine("UseNotSecured", 0), dwordLine("ServerPort", 80)},
                  "7890,7891s"},
        PortsCase{
            "SecurePort65535AndNoPlainPort", {dwordLine("ServerSecurePort", 65535)}, "7890,7891s"},
        PortsCase{"PlainPort65535Dropped",
                  {dwordLine("UseNotSecured", 1), dwordLine("ServerPort", 65535),
                   dwordLine("ServerSecurePort", 443)},
                  "443s"},
        PortsCase{"LargestPorts",
                  {dwordLine("UseNotSecured", 1), dwordLine("ServerPort", 65534),
                   dwordLine("ServerSecurePort", 65534)},
                  "65534,65534s"},
        PortsCase{"HugePortIsNotNegative",
                  {dwordLine("UseNotSecured", 1), dwordLine("ServerPort", 0x80000000),
                   dwordLine("ServerSecurePort", 7)},
                  "7s"},
        PortsCase{"PortZeroPassesUnchanged",
                  {dwordLine("UseNotSecured", 1), dwordLine("ServerPort", 0)},
                  "0"},
        PortsCase{"NumberLongerThanFourBytesIsAbsent",
                  {dwordLine("UseNotSecured", 1), "\"ServerPort\"=hex:50,00,00,00,00",
                   dwordLine("ServerSecurePort", 443)},
                  "443s"},
        PortsCase{"ShorterNumberFillsTheLowBytes",
                  {dwordLine("UseNotSecured", 1), "\"ServerPort\"=hex:50,00"},
                  "80"},
        PortsCase{"TypeIsNotExamined",
                  {"\"UseNotSecured\"=\"x\"", "\"ServerPort\"=hex(b):50,00,00,00"},
                  "80"}),
    [](const auto &info) { return std::string(info.param.name); });

// Repeats a whole string, which std::string's fill constructor cannot do for a character of two
// bytes.
std::string repeat(const std::string &text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

struct TextCase {
    const char *name;
    std::string registryText;         // the value as the registry holds it, unescaped
    std::optional<std::string> read;  // none: the default applies
};

class TextValues : public ::testing::TestWithParam<TextCase> {};

// Reads the same value directly and through the configuration. value_or replaces only a missing
// result, so a text that is present but empty must stay empty and not turn into the default path.
TEST_P(TextValues, AreReadWithinTheirBuffers) {
    const RegistryKey key = keyWith({textLine("WebUIPath", GetParam().registryText)});
    EXPECT_EQ(readTextValue(&key, "WebUIPath"), GetParam().read);
    EXPECT_EQ(readServerConfig(&key).documentRoot, GetParam().read.value_or("windows\\tolvigui"));
}

// The limit is 260 bytes with the terminator, which leaves 259 for the text. "a" and 129 two-byte
// characters make 1 + 258 = 259 bytes and are read; 130 such characters make 260 and are not. A
// text that is too long is treated as absent, never cut short.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextValues,
    ::testing::Values(TextCase{"Plain", "web\\ui", "web\\ui"}, TextCase{"Empty", "", ""},
                      TextCase{"Longest", std::string(259, 'a'), std::string(259, 'a')},
                      TextCase{"OneTooLong", std::string(260, 'a'), std::nullopt},
                      TextCase{"ThreeHundred", std::string(300, 'a'), std::nullopt},
                      // 130 wide characters fit the wide buffer, but their 260
                      // bytes of UTF-8 leave no room for the terminator.
                      TextCase{"ConvertedTooLong", repeat("\xc3\xa9", 130), std::nullopt},
                      TextCase{"ConvertedLongest", "a" + repeat("\xc3\xa9", 129),
                               "a" + repeat("\xc3\xa9", 129)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ServerConfig, TextValuesMayLackATerminatorOrCarryData) {
    // hex data: "ab" without a terminator, then "cd", a terminator and more.
    const RegistryKey key =
        keyWith({"\"WebUIPath\"=hex:61,00,62,00", "\"CertPath\"=hex:63,00,64,00,00,00,65,00",
                 "\"PasswordPath\"=hex:00,d8,00,00"});
    // CertPath ends at its first zero unit, so the "e" behind it is ignored. PasswordPath holds
    // the unit D800, the first half of a surrogate pair without its second half, which cannot be
    // converted.
    const ServerConfig config = readServerConfig(&key);
    EXPECT_EQ(config.documentRoot, "ab");
    EXPECT_EQ(config.certificatePath, "cd");
    EXPECT_EQ(config.passwordPath, "Windows\\tolvi_psw.hash");  // not UTF-16: the default
}

TEST(ServerConfig, PathsBecomeThisPlatformsPathsForTheWebServer) {
    const RegistryKey key =
        keyWith({textLine("WebUIPath", "Board\\Web UI"), textLine("CertPath", "\\certs\\tls.pem"),
                 textLine("PasswordPath", "p\\w.hash")});
    const ServerConfig config = readServerConfig(&key);
    const ServerOptions options = webServerOptions(config);
    // Options are addressed by position: 0 is document_root and 4 is ssl_certificate, in the order
    // that the test of the defaults fixes.
    EXPECT_EQ(options[0].second, "Board/Web UI");
    // A leading backslash becomes a leading slash, so the path is absolute on this platform.
    EXPECT_EQ(options[4].second, "/certs/tls.pem");
    // The slashes are changed only when the options are built; the configuration itself keeps the
    // registry's spelling.
    EXPECT_EQ(config.passwordPath, "p\\w.hash");
}

TEST(ServerConfig, SecurePortsAreTheOnesMarkedS) {
    // One marked entry in the list is enough, wherever the unmarked ones stand.
    EXPECT_TRUE(hasSecurePort("7890,7891s"));
    EXPECT_TRUE(hasSecurePort("443s"));
    EXPECT_FALSE(hasSecurePort("80"));
    EXPECT_FALSE(hasSecurePort(""));
}

TEST(ServerConfig, DelayIsANumberValue) {
    const RegistryKey delay = keyWith({dwordLine("SvcDelay", 1500)});
    // The result is an optional, so this holds only if the value was found and equals 1500.
    EXPECT_EQ(readNumberValue(&delay, "SvcDelay"), 1500u);
    const RegistryKey tooLong = keyWith({"\"SvcDelay\"=hex:01,00,00,00,00,00,00,00"});
    // Eight bytes are too many for a number. The value counts as absent and is not cut down to its
    // low four bytes, which would read as 1.
    EXPECT_FALSE(readNumberValue(&tooLong, "SvcDelay"));
}

}  // namespace
}  // namespace tolvi::test
