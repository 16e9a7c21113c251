/*
 * Turns the bytes of a registry export into the values of one key. parseRegistryText decodes the
 * whole file to UTF-8, cuts it into lines and walks them in order, keeping track of the kind of
 * section it is in, while parseData turns the text of a value into bytes. Later lines win: a
 * repeated name replaces its data, "-" erases it, and a deleted key drops what was gathered so
 * far. Values of other keys are parsed as well, so that their mistakes are reported, but their
 * data is dropped.
 */
#include "registry_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "text_encoding.h"

namespace tolvi {
namespace {

// Bytes outside A to Z stay as they are, so UTF-8 sequences pass unchanged and the locale has no
// influence.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Two texts are equal when neither sorts before the other, so key paths match by the same rule as
// the names in the value map.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && !CaseInsensitiveLess{}(a, b) && !CaseInsensitiveLess{}(b, a);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The carriage return goes too: lines are split at the newline alone, and Windows text ends
    // them with both.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The registry editor writes UTF-16LE with a byte-order mark; everything else
// is taken as UTF-8.
std::optional<std::string> decodeFileText(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        std::u16string wide;
        // Starts after the two bytes of the mark and joins each pair low byte first: 41 00 gives
        // U+0041.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            wide += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                          static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        }
        return utf16ToUtf8(wide);
    }
    // Left in place, the mark would become part of the first line, which would then not match a
    // header or start with "[".
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
}

// A quoted text with the escapes \\ and \" at the start of `s`; consumes it.
std::optional<std::string> takeQuoted(std::string_view &s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string text;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            // `s` moves only here, on success; a failed call leaves it as it was.
            s.remove_prefix(i + 1);
            return text;
        }
        if (s[i] == '\\') {
            // The end is tested first, so a backslash as the last character reads nothing past the
            // text. Stepping over a valid one lets the escaped character be appended like any
            // other.
            if (i + 1 == s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
            ++i;
        }
        text += s[i];
    }
    return std::nullopt;
}

// "xx,xx,..." (possibly empty) into bytes.
std::optional<RegistryData> parseHexBytes(std::string_view s) {
    RegistryData bytes;
    s = trim(s);
    // "hex:" with nothing after it is a value of zero bytes, not an error.
    if (s.empty()) return bytes;
    while (true) {
        s = trim(s);
        if (s.size() < 2 || hexDigit(s[0]) < 0 || hexDigit(s[1]) < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hexDigit(s[0]) * 16 + hexDigit(s[1])));
        s = trim(s.substr(2));
        if (s.empty()) return bytes;
        if (s.front() != ',') return std::nullopt;
        // A comma promises another byte, so a trailing one fails the size test of the next round.
        s.remove_prefix(1);
    }
}

// A deletion is a successful parse without data; a failed parse is an empty optional around this
// struct.
struct ParsedData {
    std::optional<RegistryData> data;  // none: the value is deleted ("-")
};

// The part after "=": "text", dword:XXXXXXXX, hex:..., hex(N):... or -.
std::optional<ParsedData> parseData(std::string_view s, std::string &error) {
    if (s == "-") return ParsedData{};
    if (s.starts_with('"')) {
        std::optional<std::string> text = takeQuoted(s);
        if (!text) {
            error = "unterminated text or an escape other than \\\\ and \\\"";
            return std::nullopt;
        }
        if (!trim(s).empty()) {
            error = "text after the closing quote";
            return std::nullopt;
        }
        std::optional<std::u16string> wide = utf8ToUtf16(*text);
        if (!wide) {
            error = "text is not valid UTF-8";
            return std::nullopt;
        }
        RegistryData data;
        // Low byte first, whatever the machine's own order: U+20AC is stored as AC 20.
        for (char16_t c : *wide) {
            data.push_back(static_cast<std::uint8_t>(c & 0xFF));
            data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        // The terminator is part of the data, so even an empty text takes two bytes.
        data.insert(data.end(), {0, 0});
        return ParsedData{data};
    }
    if (s.starts_with("dword:")) {
        std::string_view digits = s.substr(6);
        // Eight digits fill 32 bits exactly; a ninth would push the first ones out of the value.
        if (digits.empty() || digits.size() > 8 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return hexDigit(c) >= 0; })) {
            error = "dword needs 1 to 8 hexadecimal digits";
            return std::nullopt;
        }
        std::uint32_t value = 0;
        // The digits are hexadecimal: dword:50 gives 0x50, which is 80, stored as 50 00 00 00.
        for (char c : digits) value = value * 16 + static_cast<std::uint32_t>(hexDigit(c));
        return ParsedData{RegistryData{
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
    }
    if (s.starts_with("hex")) {
        std::string_view rest = s.substr(3);
        if (rest.starts_with('(')) {
            std::size_t close = rest.find(')');
            // A missing ")" gives an empty type, which the next test rejects before `close` is
            // used as a position.
            std::string_view type =
                close == std::string_view::npos ? "" : rest.substr(1, close - 1);
            if (type.empty() ||
                !std::all_of(type.begin(), type.end(), [](char c) { return hexDigit(c) >= 0; })) {
                error = "hex(type) needs a hexadecimal type";
                return std::nullopt;
            }
            // The type is checked and then dropped, as the stored data is bytes alone:
            // hex(2):41,00 and hex:41,00 give the same result.
            rest = rest.substr(close + 1);
        }
        if (!rest.starts_with(':')) {
            error = "expected hex: or hex(type):";
            return std::nullopt;
        }
        std::optional<RegistryData> bytes = parseHexBytes(rest.substr(1));
        if (!bytes) {
            error = "hex data must be two-digit bytes separated by commas";
            return std::nullopt;
        }
        return ParsedData{*bytes};
    }
    error = "unknown value data (expected \"text\", dword:, hex: or -)";
    return std::nullopt;
}

// A port number beyond what the service serves: it takes the value as absent,
// which is worth a word, as a port written in decimal is a common slip.
std::optional<std::string> portProblem(const std::string &name, std::string_view asRead,
                                       const RegistryData &data) {
    constexpr std::uint32_t kFirstUnusablePort = 65535;
    if (!equalsIgnoringCase(name, "ServerPort") && !equalsIgnoringCase(name, "ServerSecurePort"))
        return std::nullopt;
    // Four bytes written as hex: are not judged. The size test also keeps the reads of data[0] to
    // data[3] in bounds.
    if (data.size() != 4 || !asRead.starts_with("dword:")) return std::nullopt;
    const std::uint32_t value =
        data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    if (value < kFirstUnusablePort) return std::nullopt;
    std::string text = "\"" + name + "\"=" + std::string(asRead) + " is " + std::to_string(value) +
                       ", not a port from 0 to 65534 (a dword is hexadecimal";
    const std::string_view digits = asRead.substr(6);
    // Digits that also read as decimal suggest a port typed in decimal. dword:50000 is 0x50000, or
    // 327680, and the hint offers dword:0000c350, which is 50000. Five digits are enough for any
    // port and keep stoul far from overflow.
    if (digits.size() <= 5 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const unsigned decimal = static_cast<unsigned>(std::stoul(std::string(digits)));
        if (decimal < kFirstUnusablePort) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08x", decimal);
            text += ": port " + std::string(digits) + " is dword:" + hex;
        }
    }
    return text + ")";
}

// Whether `ancestor` is `key` or one of its parents.
bool coversKey(std::string_view ancestor, std::string_view key) {
    if (ancestor.size() > key.size()) return false;
    if (!equalsIgnoringCase(ancestor, key.substr(0, ancestor.size()))) return false;
    // A longer key must go on with a separator, so A\B covers A\B\C but not A\BC. The size test
    // above keeps the index in range.
    return ancestor.size() == key.size() || key[ancestor.size()] == '\\';
}

}  // namespace

// Orders by lowered bytes, a shorter text before a longer one that begins with it. The map's order
// and equalsIgnoringCase both rest on this, so a change here alters which names count as the same.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return lowerAscii(x) < lowerAscii(y);
    });
}

ParsedRegistryKey parseRegistryText(std::string_view bytes, std::string_view keyPath) {
    ParsedRegistryKey result;
    std::optional<std::string> decoded = decodeFileText(bytes);
    if (!decoded) {
        result.errors.push_back({1, "the file is not valid UTF-16 text"});
        return result;
    }
    std::vector<std::string_view> lines;
    // The views point into `decoded`, which must stay unchanged while the lines are in use. Text
    // after the last newline is a line too, even when empty.
    for (std::string_view rest = *decoded;;) {
        std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }

    enum class Section { none, other, service };
    Section section = Section::none;
    bool seenContent = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int lineNumber = static_cast<int>(index) + 1;
        std::string line(trim(lines[index]));
        auto fail = [&](std::string message) {
            result.errors.push_back({lineNumber, std::move(message)});
        };
        // Blank lines and comments do not count as content, so the header line may follow them.
        if (line.empty() || line.front() == ';') continue;
        const bool first = !seenContent;
        seenContent = true;
        // The header is accepted only as the first content; further down it is reported like any
        // other line that is not a value.
        if (first && (line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4"))
            continue;

        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) {
                fail("a key line must be [key path]");
                section = Section::none;
                continue;
            }
            std::string_view path(line);
            path = path.substr(1, path.size() - 2);
            if (path.starts_with('-')) {
                // A deleted key: its values, and those of its subkeys, are gone.
                if (coversKey(path.substr(1), keyPath)) result.values.reset();
                // A deletion opens no section, so a value line right below it is reported as
                // outside any key.
                section = Section::none;
                continue;
            }
            section = equalsIgnoringCase(path, keyPath) ? Section::service : Section::other;
            // A key that appears again keeps the values it already has. One without values still
            // yields an empty map, which tells it from a key that is absent.
            if (section == Section::service && !result.values) result.values.emplace();
            continue;
        }

        // A value: "name"=data or @=data; hex data may go on over lines ending in "\".
        std::string_view rest(line);
        // Stays empty for @, so the key's default value is stored under the empty name.
        std::string name;
        if (rest.starts_with('@')) {
            rest.remove_prefix(1);
        } else if (std::optional<std::string> quoted = takeQuoted(rest)) {
            name = *quoted;
        } else {
            fail("expected [key], \"name\"=data or @=data");
            continue;
        }
        rest = trim(rest);
        if (!rest.starts_with('=')) {
            fail("expected = after the value name");
            continue;
        }
        std::string data(trim(rest.substr(1)));
        // The pieces are joined before parsing. Moving `index` on keeps the continuation lines
        // from being read as values of their own, while lineNumber still names the line where the
        // value began.
        while (data.starts_with("hex") && data.ends_with('\\') && index + 1 < lines.size()) {
            data.pop_back();
            data += trim(lines[++index]);
        }
        std::string error;
        std::optional<ParsedData> parsed = parseData(data, error);
        if (!parsed) {
            fail(error);
            continue;
        }
        // Tested after parsing, so bad data outside a key is reported for its own mistake.
        if (section == Section::none) {
            fail("a value outside any [key]");
            continue;
        }
        // Past this line result.values is set: entering the section creates the map, and a
        // deletion that resets it also leaves the section.
        if (section != Section::service) continue;
        if (parsed->data) {
            // The report does not keep the value from being stored.
            if (std::optional<std::string> problem = portProblem(name, data, *parsed->data))
                fail(*problem);
            (*result.values)[name] = *parsed->data;
        } else {
            result.values->erase(name);
        }
    }
    return result;
}

}  // namespace tolvi
