/*
 * Turns the name=value words of a command line into the JSON parameter array of a call, led by the
 * call's catalogue entry. callParams sorts the words into known and unknown names, decodes byte
 * data, builds the array in catalogue order and then compares data with lengths. The small parsers
 * above it each handle one value syntax and either report failure as an empty optional or throw
 * through usageError. With raw set, most of the checks are passed over and rawValue picks the JSON
 * type from the text.
 */
#include "call_values.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>

#include "byte_text.h"
#include "catalogue.h"
#include "exit_status.h"

namespace tolvi::cli {
namespace {

// The sign is taken off first and the digits are read as an unsigned magnitude, so the sign works
// with both bases: "-0x10" gives -16. Empty text, a second sign, trailing characters and values
// outside 64 bits give none.
std::optional<int64_t> parseInteger(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) text.remove_prefix(1);
    int base = 10;
    // More than two characters are needed, so a bare "0x" stays decimal, stops at the x and is
    // refused below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // Negative numbers reach one further than positive ones: a magnitude of 2^63 is INT64_MIN.
        // Subtracting from 0 while still unsigned avoids the signed overflow that negating that
        // value would cause.
        if (magnitude > uint64_t(INT64_MAX) + 1) return std::nullopt;
        return static_cast<int64_t>(0 - magnitude);
    }
    if (magnitude > uint64_t(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

std::string readAll(std::istream &in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `high` holds the first digit of a pair, or -1 between pairs. "1f:0A" gives 1*16+15 = 31 and then
// 0*16+10 = 10. Separators are skipped anywhere, even inside a pair, so only the total number of
// digits has to be even.
std::string parseHex(const std::string &name, std::string_view text) {
    std::string bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '\t' || c == '\n') continue;
        int digit =
            std::isxdigit(static_cast<unsigned char>(c))
                ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                               : (std::tolower(c) - 'a' + 10))
                : -1;
        if (digit < 0)
            usageError(name + ": '" + std::string(1, c) + "' is not a hexadecimal digit");
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    if (high >= 0) usageError(name + ": hex: needs an even number of digits");
    return bytes;
}

// The bytes of a byte-data value, or none for null.
std::optional<std::string> parseBytes(const std::string &name, const std::string &value) {
    if (value == "null") return std::nullopt;
    if (value == "-") {
        std::cin.clear();
        return readAll(std::cin);
    }
    if (value.starts_with("@")) {
        std::string path = value.substr(1);
        std::ifstream file(path, std::ios::binary);
        if (!file) usageError(name + ": cannot read " + path + ": " + std::strerror(errno));
        return readAll(file);
    }
    if (value.starts_with("hex:")) return parseHex(name, std::string_view(value).substr(4));
    if (value.starts_with("base64:")) {
        std::optional<std::string> bytes = fromBase64(std::string_view(value).substr(7));
        if (!bytes) usageError(name + ": the base64 text does not decode");
        return bytes;
    }
    usageError(name +
               ": byte data is @FILE, - (standard input), hex:..., base64:... or null, not '" +
               value + "'");
}

std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// INT32, UINT8 ...: the placeholder of an integer parameter.
std::string placeholder(json_t *param) {
    std::string kind = member(param, "kind");
    if (kind == "base64") return "@FILE|-|hex:..|base64:..|null";
    if (kind == "readRequest") return "null|1";
    std::string type = member(param, "type");
    // Drops the last two characters of the C type, so "int32_t" becomes "INT32".
    return upper(type.substr(0, type.size() - 2));
}

std::string rangeText(json_t *param) {
    return member(param, "type") + " (" +
           std::to_string(json_integer_value(json_object_get(param, "min"))) + " to " +
           std::to_string(json_integer_value(json_object_get(param, "max"))) + ")";
}

// The order decides the type. Integers come first because JSON knows neither 0x10 nor +5; then any
// JSON value, including a lone null or true; what is left becomes a string. To send digits as a
// string, write them with JSON quotes: "5" in quotes is no integer here but parses as a JSON
// string.
JsonPtr rawValue(const std::string &value) {
    if (auto n = parseInteger(value)) return JsonPtr(json_integer(*n));
    json_error_t error;
    if (JsonPtr parsed{json_loads(value.c_str(), JSON_DECODE_ANY, &error)}) return parsed;
    return JsonPtr(json_string(value.c_str()));
}

bool isByteSyntax(const std::string &value) {
    return value == "-" || value.starts_with("@") || value.starts_with("hex:") ||
           value.starts_with("base64:");
}

}  // namespace

std::string callSynopsis(json_t *call) {
    std::string text;
    size_t i;
    json_t *p;
    json_array_foreach(json_object_get(call, "params"), i, p) {
        text += (i ? " " : "") + member(p, "name") + "=" + placeholder(p);
    }
    return text;
}

JsonPtr callParams(json_t *call, const std::vector<std::string> &words, bool raw) {
    std::string callName = member(call, "name");
    json_t *params = json_object_get(call, "params");
    std::map<std::string, std::string> given;
    std::vector<std::pair<std::string, std::string>> unknown;
    for (const std::string &word : words) {
        // Split at the first '=' only, so a value may hold more of them: data=base64:QQ== has the
        // value "base64:QQ==". A word that starts with '=' has no name and is refused.
        size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0)
            usageError("'" + word + "' is not name=value; " + callName + " takes: " +
                       (json_array_size(params) ? callSynopsis(call) : "no parameters"));
        std::string name = word.substr(0, eq), value = word.substr(eq + 1);
        bool known = false;
        size_t i;
        json_t *p;
        json_array_foreach(params, i, p) known = known || member(p, "name") == name;
        if (!known && !raw)
            usageError(callName + " has no parameter " + name + "; it takes: " +
                       (json_array_size(params) ? callSynopsis(call) : "no parameters"));
        // Only known names are recorded in `given`, so this refuses a repeated known name; unknown
        // ones, possible only with raw, are kept in the order they came.
        if (given.count(name)) usageError(name + " is given twice");
        if (known)
            given[name] = value;
        else
            unknown.emplace_back(name, value);
    }

    // Byte data first: the lengths left out are taken from it.
    std::map<std::string, std::optional<std::string>> bytes;
    size_t i;
    json_t *p;
    json_array_foreach(params, i, p) {
        std::string name = member(p, "name");
        auto it = given.find(name);
        // With raw, text in none of the byte syntaxes is left to rawValue below, where parseBytes
        // would have refused it.
        if (member(p, "kind") == "base64" && it != given.end() &&
            (!raw || isByteSyntax(it->second) || it->second == "null"))
            bytes[name] = parseBytes(name, it->second);
    }

    JsonPtr array(json_array());
    std::vector<std::string> missing;
    json_array_foreach(params, i, p) {
        std::string name = member(p, "name"), kind = member(p, "kind");
        auto it = given.find(name);
        JsonPtr value;
        if (kind == "base64") {
            auto b = bytes.find(name);
            if (b != bytes.end()) {
                // An entry without bytes means null was written, which is sent as JSON null; a
                // parameter with no entry at all was not given.
                value.reset(b->second ? json_string(toBase64(*b->second).c_str()) : json_null());
            } else if (it != given.end()) {
                value = rawValue(it->second);
            }
        } else if (kind == "readRequest") {
            if (it == given.end())
                value.reset(json_integer(1));
            else
                value = it->second == "null" ? JsonPtr(json_null()) : rawValue(it->second);
        } else if (it != given.end()) {
            if (raw) {
                value = rawValue(it->second);
            } else {
                std::optional<int64_t> n = parseInteger(it->second);
                if (!n)
                    usageError(name + "=" + it->second +
                               " is not an integer (decimal or 0x...) of " + rangeText(p));
                json_int_t min = json_integer_value(json_object_get(p, "min"));
                json_int_t max = json_integer_value(json_object_get(p, "max"));
                // For a range of 0 to 255, 255 passes and 256 is refused here, before anything is
                // sent.
                if (*n < min || *n > max)
                    usageError(name + "=" + it->second + " does not fit " + rangeText(p) +
                               "; --raw sends it as given");
                value.reset(json_integer(*n));
            }
        } else if (member(p, "role") == "length") {
            // The length of the first byte data it measures that was given.
            size_t k;
            json_t *of;
            json_array_foreach(json_object_get(p, "of"), k, of) {
                // `!value` keeps the first match. Data given as null has no size and is passed
                // over, so a length whose data is all null or left out counts as missing and must
                // be written.
                auto b = bytes.find(json_string_value(of));
                if (!value && b != bytes.end() && b->second)
                    value.reset(json_integer(static_cast<json_int_t>(b->second->size())));
            }
        }
        // Missing names are gathered rather than reported at once, so that one message lists them
        // all; with raw they are simply absent from the array.
        if (!value) {
            missing.push_back(name);
            continue;
        }
        json_t *entry = json_object();
        json_object_set_new(entry, "i", json_string(name.c_str()));
        // Jansson's _new functions take over the reference, hence release(): keeping it in `value`
        // as well would free it twice.
        json_object_set_new(entry, "v", value.release());
        json_array_append_new(array.get(), entry);
    }
    if (!missing.empty() && !raw) {
        std::string list;
        for (const std::string &m : missing) list += (list.empty() ? "" : ", ") + m;
        usageError(callName + " needs " + list + ": tolvictl call " + callName + " " +
                   callSynopsis(call));
    }

    // Byte data longer than its length would not fit the board's buffer.
    if (!raw) {
        // A length may exceed its data but not fall short: 3 bytes with a length of 8 pass, 9
        // bytes do not. This also covers a length that several data share and that was taken from
        // the first of them, when a later one is longer.
        json_array_foreach(params, i, p) {
            auto b = bytes.find(member(p, "name"));
            if (b == bytes.end() || !b->second) continue;
            std::string lengthName = member(p, "length");
            size_t k;
            json_t *entry;
            json_array_foreach(array.get(), k, entry) {
                if (member(entry, "i") != lengthName) continue;
                json_int_t length = json_integer_value(json_object_get(entry, "v"));
                if (static_cast<json_int_t>(b->second->size()) > length)
                    usageError(member(p, "name") + " holds " + std::to_string(b->second->size()) +
                               " bytes, more than " + lengthName + "=" + std::to_string(length));
            }
        }
    }
    for (auto &[name, value] : unknown) {
        json_t *entry = json_object();
        json_object_set_new(entry, "i", json_string(name.c_str()));
        json_object_set_new(entry, "v", rawValue(value).release());
        json_array_append_new(array.get(), entry);
    }
    return array;
}

}  // namespace tolvi::cli
