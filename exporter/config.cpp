/*
 * Loads the exporter's YAML configuration into modules and holds the lookups made on them
 * afterwards. loadConfig walks the document and hands each module's node to readModule, whose
 * helpers check one value at a time. A helper that finds a bad value throws through fail, and
 * loadConfig turns that, or an exception of yaml-cpp, into one error text. Password files are read
 * while loading, so an unreadable one fails the load, not a later probe.
 */
#include "config.h"

#include <fnmatch.h>
#include <yaml-cpp/yaml.h>

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace tolvi::exporter {
namespace {

// familyName, familyFromName and allFamilies all read this one table. A family without a row here
// cannot be named in a configuration, and allFamilies leaves it out.
constexpr std::array<std::pair<Family, std::string_view>, 9> kFamilyNames{{
    {Family::Info, "info"},
    {Family::Sensors, "sensors"},
    {Family::Fans, "fans"},
    {Family::Cpu, "cpu"},
    {Family::Memory, "memory"},
    {Family::Disks, "disks"},
    {Family::Batteries, "batteries"},
    {Family::Displays, "displays"},
    {Family::Watchdog, "watchdog"},
}};

// Thrown by fail and caught in loadConfig; it must not leave this file, as no other type here
// derives from it or knows it.
struct ConfigError {
    std::string text;
};

std::string where(const YAML::Node &node) {
    const YAML::Mark mark = node.Mark();
    // Nodes without a position give no line. yaml-cpp counts lines from 0, so one is added for the
    // reader.
    if (mark.is_null()) return "";
    return " (line " + std::to_string(mark.line + 1) + ")";
}

[[noreturn]] void fail(const std::string &what, const YAML::Node &node) {
    throw ConfigError{what + where(node)};
}

std::string scalar(const YAML::Node &node, const std::string &what) {
    if (!node.IsScalar()) fail(what + ": expected a text", node);
    return node.Scalar();
}

bool boolean(const YAML::Node &node, const std::string &what) {
    const std::string text = scalar(node, what);
    if (text == "true") return true;
    if (text == "false") return false;
    fail(what + ": expected true or false", node);
}

// A password file holds the password on its first line.
std::string readPassword(const std::string &file, const std::string &what, const YAML::Node &node) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(what + ": cannot read " + file, node);
    std::string password;
    std::getline(in, password);
    // getline drops the newline but leaves the carriage return of a file with CRLF line ends,
    // which would otherwise become part of the password. Other trailing blanks are kept.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) fail(what + ": " + file + " holds no password", node);
    return password;
}

// Refuses a repeated key as well as an unknown one, so a misspelt setting stops the load instead
// of silently leaving its default in force. A key that is not a scalar makes as() throw, which
// loadConfig reports too.
void checkKeys(const YAML::Node &map, std::initializer_list<std::string_view> known,
               const std::string &what) {
    std::set<std::string> seen;
    for (const auto &entry : map) {
        const std::string key = entry.first.as<std::string>();
        if (!seen.insert(key).second) fail(what + ": \"" + key + "\" is given twice", entry.first);
        bool found = false;
        for (std::string_view name : known) found = found || key == name;
        if (!found) fail(what + ": unknown setting \"" + key + "\"", entry.first);
    }
}

Module readModule(const std::string &name, const YAML::Node &node) {
    const std::string what = "modules." + name;
    if (!node.IsMap()) fail(what + ": expected a mapping", node);
    checkKeys(
        node,
        {"password_file", "timeout", "tls", "families", "disk_size_unit_bytes", "allowed_hosts"},
        what);
    Module module;
    module.name = name;
    // The node is const, so looking up an absent key adds nothing to the map and gives a node that
    // tests false. The optional settings below rely on the same test.
    if (!node["password_file"]) fail(what + ": password_file is missing", node);
    module.password = readPassword(scalar(node["password_file"], what + ".password_file"),
                                   what + ".password_file", node["password_file"]);
    if (node["timeout"]) {
        auto timeout = parseDuration(scalar(node["timeout"], what + ".timeout"));
        // Zero needs its own check because parseDuration accepts it, also as the result of
        // rounding: "0.4ms" becomes 0.
        if (!timeout || timeout->count() <= 0)
            fail(what + ".timeout: expected a duration such as 5s or 500ms", node["timeout"]);
        module.timeout = *timeout;
    }
    if (const YAML::Node tls = node["tls"]) {
        if (!tls.IsMap()) fail(what + ".tls: expected a mapping", tls);
        checkKeys(tls, {"verify", "ca_file", "pinned_public_key"}, what + ".tls");
        if (tls["verify"]) module.tls.verify = boolean(tls["verify"], what + ".tls.verify");
        if (tls["ca_file"]) {
            module.tls.caFile = scalar(tls["ca_file"], what + ".tls.ca_file");
            // Opening the file here only proves that it can be read; its content is not examined.
            if (!std::ifstream(module.tls.caFile))
                fail(what + ".tls.ca_file: cannot read " + module.tls.caFile, tls["ca_file"]);
        }
        if (tls["pinned_public_key"])
            module.tls.pinnedKey =
                scalar(tls["pinned_public_key"], what + ".tls.pinned_public_key");
    }
    if (const YAML::Node families = node["families"]) {
        if (!families.IsSequence()) fail(what + ".families: expected a list", families);
        // The list replaces the set the module starts with, rather than adding to it; an empty
        // list therefore leaves no family.
        module.families.clear();
        for (const YAML::Node &entry : families) {
            auto family = familyFromName(scalar(entry, what + ".families"));
            if (!family) fail(what + ".families: unknown family \"" + entry.Scalar() + "\"", entry);
            module.families.insert(*family);
        }
    }
    if (const YAML::Node unit = node["disk_size_unit_bytes"]) {
        const std::string text = scalar(unit, what + ".disk_size_unit_bytes");
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars also accepts "inf" and "nan". Writing the test as !(value > 0) refuses NaN,
        // for which every ordered comparison is false, and isfinite refuses infinity.
        if (ec != std::errc() || end != text.data() + text.size() || !(value > 0) ||
            !std::isfinite(value))
            fail(what + ".disk_size_unit_bytes: expected a positive number", unit);
        module.diskSizeUnitBytes = value;
    }
    if (const YAML::Node hosts = node["allowed_hosts"]) {
        // An empty list is an error because hostAllowed takes an empty allowedHosts to mean that
        // every host is allowed.
        if (!hosts.IsSequence() || hosts.size() == 0)
            fail(what + ".allowed_hosts: expected a list of host patterns", hosts);
        for (const YAML::Node &entry : hosts)
            module.allowedHosts.push_back(scalar(entry, what + ".allowed_hosts"));
    }
    return module;
}

}  // namespace

bool hostAllowed(const Module &module, const std::string &host) {
    if (module.allowedHosts.empty()) return true;
    // Patterns are shell wildcards matched against the whole host without regard to case. No path
    // or period flag is set, so "*" also spans dots: "*.lab" matches "a.b.LAB".
    for (const std::string &pattern : module.allowedHosts)
        if (fnmatch(pattern.c_str(), host.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

std::string_view familyName(Family family) {
    for (const auto &[f, name] : kFamilyNames)
        if (f == family) return name;
    return "";
}

std::optional<Family> familyFromName(std::string_view name) {
    for (const auto &[family, text] : kFamilyNames)
        if (text == name) return family;
    return std::nullopt;
}

std::set<Family> allFamilies() {
    std::set<Family> all;
    for (const auto &entry : kFamilyNames) all.insert(entry.first);
    return all;
}

// Reads a number and takes whatever follows it as the unit, seconds when nothing does: "1.5m" is
// 1.5 * 60000 = 90000 ms. "5 s" is refused, since the unit would be " s".
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
    double number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || !std::isfinite(number) || number < 0) return std::nullopt;
    const std::string_view unit(end, text.data() + text.size() - end);
    double scale;
    if (unit.empty() || unit == "s")
        scale = 1000;
    else if (unit == "ms")
        scale = 1;
    else if (unit == "m")
        scale = 60000;
    else
        return std::nullopt;
    const double ms = number * scale;
    // The limit of one day, 86400000 ms, is checked before the conversion, so the rounded value
    // always fits the integer.
    if (ms > 24.0 * 3600 * 1000) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(std::llround(ms)));
}

std::optional<Config> loadConfig(const std::string &path, std::string &error) {
    try {
        YAML::Node root;
        try {
            root = YAML::LoadFile(path);
        } catch (const YAML::BadFile &) {
            throw ConfigError{"cannot read the file"};
        }
        if (!root.IsMap()) fail("expected a mapping with \"modules\"", root);
        checkKeys(root, {"modules"}, "configuration");
        const YAML::Node modules = root["modules"];
        // An absent "modules" gives an invalid node, whose Mark() would throw, so the root stands
        // in for it when the error is placed.
        if (!modules || !modules.IsMap() || modules.size() == 0)
            fail("modules: expected a mapping of at least one module", modules ? modules : root);
        Config config;
        for (const auto &entry : modules) {
            const std::string name = entry.first.as<std::string>();
            config.modules.emplace(name, readModule(name, entry.second));
        }
        return config;
    } catch (const ConfigError &e) {
        error = path + ": " + e.text;
    } catch (const YAML::Exception &e) {
        error = path + ": line " + std::to_string(e.mark.line + 1) + ", column " +
                std::to_string(e.mark.column + 1) + ": " + e.msg;
    }
    return std::nullopt;
}

}  // namespace tolvi::exporter
