// The registry stand-in: the .reg text format, the values of the service's key
// and the file that is read.
#include "registry_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "registry.h"
#include "service_test_support.h"

namespace tolvi::test {
namespace {

// Checks how registry text becomes the values of one key, and which file stands behind that key at
// run time. The parsing tests hand text and this key path to parseRegistryText and look at its two
// results: the values, absent when the key does not exist, and the errors with their line numbers.
// The tests of openLocalMachineKey go through real files, chosen by TOLVI_REGISTRY or the current
// folder. Both are shared by the whole process, so those tests put them back at the end. Value
// data is compared as raw bytes, lowest byte first.
constexpr const char *kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI";

// Gives the bytes a text value is stored as: UTF-16 with the low byte first, then a two-byte
// terminator. For example, u"é" becomes E9 00 00 00.
RegistryData wideText(std::u16string_view text) {
    RegistryData data;
    for (char16_t c : text) {
        data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    data.insert(data.end(), {0, 0});
    return data;
}

// The sections before and after the service's key hold values that must not leak into the result,
// and the key's own section is written in lower case to show that key paths ignore case.
TEST(RegistryFile, ReadsEveryKindOfValueUnderTheServiceKeyOnly) {
    const ParsedRegistryKey parsed = parseRegistryText(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; board settings\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
        "\"ServerPort\"=dword:00000001\r\n"
        "[hkey_local_machine\\software\\velmora\\tolvi]\r\n"
        "\"WebUIPath\"=\"windows\\\\tolvi \\\"gui\\\"\"\r\n"
        "\"ServerPort\"=dword:1f90\r\n"
        "\"Raw\"=hex:01,02,ff\r\n"
        "\"Wrapped\"=hex(b):01,02,03,\\\r\n"
        "  04,05,06,07,08\r\n"
        "\"Empty\"=hex:\r\n"
        "\"Gone\"=dword:00000001\r\n"
        "\"Gone\"=-\r\n"
        "@=\"default value\"\r\n"
        "\"Grüße\"=\"größe\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI\\Sub]\r\n"
        "\"CertPath\"=\"elsewhere\"\r\n",
        kKey);
    EXPECT_TRUE(parsed.errors.empty());
    ASSERT_TRUE(parsed.values);
    const RegistryValues &values = *parsed.values;
    // WebUIPath, ServerPort, Raw, Wrapped, Empty, the default value and Grüße; Gone was set and
    // then deleted by its "=-" line.
    EXPECT_EQ(values.size(), 7u);
    EXPECT_EQ(values.at("WebUIPath"), wideText(u"windows\\tolvi \"gui\""));
    EXPECT_EQ(values.at("serverport"), (RegistryData{0x90, 0x1f, 0, 0}));  // names ignore case
    EXPECT_EQ(values.at("Raw"), (RegistryData{1, 2, 0xff}));
    EXPECT_EQ(values.at("Wrapped"), (RegistryData{1, 2, 3, 4, 5, 6, 7, 8}));
    // A value with no bytes still exists, unlike the deleted one below.
    EXPECT_EQ(values.at("Empty"), RegistryData{});
    EXPECT_EQ(values.count("Gone"), 0u);
    // The "@" line, the key's default value, is kept under the empty name.
    EXPECT_EQ(values.at(""), wideText(u"default value"));
    EXPECT_EQ(values.at("Grüße"), wideText(u"größe"));
    EXPECT_EQ(values.count("CertPath"), 0u);  // a subkey's value is not the key's
}

TEST(RegistryFile, HeaderIsOptionalAndAMissingSectionIsNoKey) {
    // A section without any value lines still means that the key exists: values is present but
    // empty.
    EXPECT_TRUE(parseRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI]\n", kKey).values);
    const ParsedRegistryKey other =
        parseRegistryText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora]\n\"A\"=\"b\"\n", kKey);
    // The parent key alone does not bring the service's key into being. Lines under other keys are
    // well formed, so they are no errors either.
    EXPECT_FALSE(other.values);
    EXPECT_TRUE(other.errors.empty());
}

TEST(RegistryFile, DeletedKeyDropsItsValues) {
    const ParsedRegistryKey parsed = parseRegistryText(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI]\n\"A\"=dword:1\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora]\n\"B\"=dword:2\n",
        kKey);
    // Deleting the parent takes its subkeys along, so the service's key is gone and not merely
    // empty.
    EXPECT_FALSE(parsed.values);
    ASSERT_EQ(parsed.errors.size(), 1u);  // B stands under no key
    EXPECT_EQ(parsed.errors[0].line, 4);
}

TEST(RegistryFile, ReadsUtf16FilesAsTheRegistryEditorExportsThem) {
    const std::u16string text =
        u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI]\r\n\"WebUIPath\"=\"web\u00e9\"\r\n";
    // The text starts with a byte order mark, so the first two bytes are FF FE. The parser gets
    // plain bytes and has to detect the encoding from them.
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    const ParsedRegistryKey parsed = parseRegistryText(bytes, kKey);
    EXPECT_TRUE(parsed.errors.empty());
    ASSERT_TRUE(parsed.values);
    EXPECT_EQ(parsed.values->at("WebUIPath"), wideText(u"web\u00e9"));
}

TEST(RegistryFile, BadLinesAreReportedWithTheirLineNumbersAndIgnored) {
    const ParsedRegistryKey parsed = parseRegistryText(
        "Windows Registry Editor Version 5.00\n"  // 1
        "\"Early\"=dword:1\n"                     // 2 outside any key
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI]\n"
        "\"Good\"=dword:00000007\n"               // 4
        "\"Port\"=dword:123456789\n"              // 5 nine digits
        "\"Port2\"=dword:12x4\n"                  // 6
        "\"Text\"=\"unterminated\n"               // 7
        "\"Esc\"=\"bad \\n escape\"\n"            // 8
        "\"Hex\"=hex:1,02\n"                      // 9
        "\"Type\"=hex(z):01\n"                    // 10
        "\"NoEquals\" dword:1\n"                  // 11
        "Name=dword:1\n"                          // 12
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\n"         // 13
        "\"Tail\"=\"x\" junk\n"                   // 14
        "Windows Registry Editor Version 5.00\n"  // 15 only the first line may be the header
        "\"Number\"=qword:1\n",                   // 16
        kKey);
    std::vector<int> lines;
    for (const RegistryLineError &error : parsed.errors) {
        lines.push_back(error.line);
        EXPECT_FALSE(error.message.empty());
    }
    // Comparing the whole list checks three things at once: no bad line is missed, none is
    // reported twice, and the order is that of the file.
    EXPECT_EQ(lines, (std::vector<int>{2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    ASSERT_TRUE(parsed.values);
    // A line with an error stores nothing, not even the part that could be read: "Tail" has a
    // complete text before the junk and is still dropped.
    EXPECT_EQ(parsed.values->size(), 1u);
    EXPECT_EQ(parsed.values->at("Good"), (RegistryData{7, 0, 0, 0}));
}

TEST(RegistryFile, PortsBeyondRangeAreSaidAsReadAndStayIgnored) {
    const ParsedRegistryKey parsed = parseRegistryText(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI]\n"
        "\"ServerPort\"=dword:18893\n"           // 2: decimal 18893 written as a dword
        "\"serversecureport\"=dword:0000ffff\n"  // 3: 65535
        "\"ServerSecurePort\"=dword:0000fffe\n"  // 4: the last port served
        "\"SvcDelay\"=dword:00018893\n"          // 5: not a port
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
        "\"ServerPort\"=dword:ffffffff\n",  // 7: another key's
        kKey);
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0].line, 2);
    // The digits are hexadecimal: 0x18893 is 65536 + 34963 = 100499. Read as decimal they would be
    // a valid port, so the message shows how to write it: 18893 is 0x49cd.
    EXPECT_EQ(parsed.errors[0].message,
              "\"ServerPort\"=dword:18893 is 100499, not a port from 0 to 65534 (a dword is "
              "hexadecimal: port 18893 is dword:000049cd)");
    EXPECT_EQ(parsed.errors[1].line, 3);
    // 0000ffff cannot be read as a decimal number, so no port is suggested. The name is quoted as
    // the file spells it.
    EXPECT_EQ(parsed.errors[1].message,
              "\"serversecureport\"=dword:0000ffff is 65535, not a port from 0 to 65534 (a dword "
              "is hexadecimal)");
    // Kept as read: the configuration takes such a port as absent.
    ASSERT_TRUE(parsed.values);
    EXPECT_EQ(parsed.values->at("ServerPort"), (RegistryData{0x93, 0x88, 0x01, 0}));
}

// Changes the current folder for one scope. The member initialiser runs before the constructor's
// body, so saved holds the old folder.
struct ScopedDirectory {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit ScopedDirectory(const std::filesystem::path &to) { std::filesystem::current_path(to); }
    ~ScopedDirectory() { std::filesystem::current_path(saved); }
};

TEST(RegistryFile, TheNamedFileComesFirstThenTolviRegInTheCurrentFolder) {
    TempFolder root;
    // Declared after root and so destroyed before it: the process leaves the folder before root's
    // destructor runs.
    ScopedDirectory inRoot(root.path);
    unsetenv("TOLVI_REGISTRY");
    EXPECT_FALSE(openLocalMachineKey("SOFTWARE\\Velmora\\TOLVI"));  // no file: no key

    writeFile(root.path / "tolvi.reg", registryText({dwordLine("ServerPort", 80)}));
    std::optional<RegistryKey> local = openLocalMachineKey("SOFTWARE\\Velmora\\TOLVI");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->values.at("ServerPort"), (RegistryData{80, 0, 0, 0}));

    writeFile(root.path / "named.reg", registryText({dwordLine("ServerPort", 443)}));
    setenv("TOLVI_REGISTRY", (root.path / "named.reg").c_str(), 1);
    std::optional<RegistryKey> named = openLocalMachineKey("SOFTWARE\\Velmora\\TOLVI");
    ASSERT_TRUE(named);
    // 443 is 0x01bb. The tolvi.reg with port 80 is still in the current folder, so this shows that
    // the named file wins.
    EXPECT_EQ(named->values.at("ServerPort"), (RegistryData{0xbb, 1, 0, 0}));

    setenv("TOLVI_REGISTRY", (root.path / "missing.reg").c_str(), 1);
    // A named file that does not exist means no key; there is no fallback to the tolvi.reg that
    // still lies in the current folder.
    EXPECT_FALSE(openLocalMachineKey("SOFTWARE\\Velmora\\TOLVI"));
    unsetenv("TOLVI_REGISTRY");
}

TEST(RegistryFile, OpeningAKeySaysWhichLinesOfWhichFileWereIgnored) {
    TempFolder root;
    const std::filesystem::path file = root.path / "board.reg";
    // The second value line has a dword without digits, which the parser rejects; the first one is
    // good.
    writeFile(file, registryText({dwordLine("ServerPort", 80), "\"ServerSecurePort\"=dword:"}));
    setenv("TOLVI_REGISTRY", file.c_str(), 1);
    std::string messages;
    {
        StderrCapture capture;
        EXPECT_TRUE(openLocalMachineKey("SOFTWARE\\Velmora\\TOLVI"));
        // Taken while the capture is still alive, since it ends with this block.
        messages = capture.text();
    }
    unsetenv("TOLVI_REGISTRY");
    EXPECT_NE(messages.find(file.string() + ":5: "), std::string::npos) << messages;
    // One line of output in all, so the good value causes no message.
    EXPECT_EQ(countOf(messages, "\n"), 1) << messages;
}

TEST(RegistryFile, QueryCopiesDataOnlyWhenItFits) {
    RegistryKey key{{{"Value", RegistryData{1, 2, 3, 4, 5}}}};
    std::uint8_t buffer[4] = {9, 9, 9, 9};
    std::size_t size = 0;
    // Five bytes do not fit into four. The call reports the size that is needed and leaves the
    // buffer as it was, without a partial copy.
    EXPECT_EQ(queryRegistryValue(key, "Value", buffer, size), RegistryRead::moreData);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(queryRegistryValue(key, "Other", buffer, size), RegistryRead::missing);
    std::uint8_t large[8] = {};
    EXPECT_EQ(queryRegistryValue(key, "VALUE", large, size), RegistryRead::ok);
    // The last of the five bytes has arrived, so the value was copied whole.
    EXPECT_EQ(large[4], 5);
}

}  // namespace
}  // namespace tolvi::test
