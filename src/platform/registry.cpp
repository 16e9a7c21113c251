/*
 * Finds the registry file, parses it afresh on every open and hands out a key that owns its
 * values, so later edits to the file do not reach an open key. Queries then work on that key
 * alone.
 */
#include "registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace tolvi {

std::filesystem::path registryFilePath() {
    // A variable that is set but empty counts as unset.
    if (const char *named = std::getenv("TOLVI_REGISTRY"); named && *named) return named;
    std::error_code error;
    // With the error code passed in, a failed check does not throw but counts as no file.
    if (std::filesystem::exists("tolvi.reg", error)) return "tolvi.reg";
    return {};
}

std::optional<RegistryKey> openLocalMachineKey(std::string_view subKey) {
    const std::filesystem::path file = registryFilePath();
    if (file.empty()) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;  // a missing file is no key
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    ParsedRegistryKey parsed =
        parseRegistryText(text, "HKEY_LOCAL_MACHINE\\" + std::string(subKey));
    for (const RegistryLineError &error : parsed.errors) {
        std::fprintf(stderr, "%s:%d: %s; line ignored\n", file.c_str(), error.line,
                     error.message.c_str());
    }
    if (!parsed.values) return std::nullopt;
    return RegistryKey{std::move(*parsed.values)};
}

RegistryRead queryRegistryValue(const RegistryKey &key, std::string_view name,
                                std::span<std::uint8_t> buffer, std::size_t &size) {
    const auto found = key.values.find(name);
    if (found == key.values.end()) return RegistryRead::missing;
    // Set before the size test, so that a caller with too small a buffer learns the size it needs.
    size = found->second.size();
    if (size > buffer.size()) return RegistryRead::moreData;
    std::copy(found->second.begin(), found->second.end(), buffer.begin());
    return RegistryRead::ok;
}

}  // namespace tolvi
