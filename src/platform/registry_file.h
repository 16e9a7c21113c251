// The registry stand-in's file: a Windows registry export ("REGEDIT" .reg
// text), the form in which board images carry their registry settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

// Registry key paths and value names compare without regard to ASCII case.
struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// A value's data as the registry stores it: a text is UTF-16LE with its
// terminator, a dword 4 bytes little-endian, hex data the bytes given.
using RegistryData = std::vector<std::uint8_t>;
using RegistryValues = std::map<std::string, RegistryData, CaseInsensitiveLess>;

struct RegistryLineError {
    int line;  // 1-based
    std::string message;
};

struct ParsedRegistryKey {
    std::optional<RegistryValues> values;   // none when the file has no section for the key
    std::vector<RegistryLineError> errors;  // lines that could not be parsed, in file order
};

// The values of the key `keyPath` (full path, "HKEY_LOCAL_MACHINE\..."). Every
// line is checked, whatever key it belongs to; a bad line is listed in errors
// and otherwise ignored. The text may be UTF-8 (with or without a byte-order
// mark) or UTF-16LE with its byte-order mark, as the registry editor exports it.
ParsedRegistryKey parseRegistryText(std::string_view text, std::string_view keyPath);

}  // namespace tolvi
