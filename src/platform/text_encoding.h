// Conversions between the platform's wide texts (UTF-16) and 8-bit texts
// (UTF-8, the code page of this platform).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvi {

// None when `text` is not valid UTF-16 (an unpaired surrogate).
std::optional<std::string> utf16ToUtf8(std::u16string_view text);

// None when `text` is not valid UTF-8.
std::optional<std::u16string> utf8ToUtf16(std::string_view text);

}  // namespace tolvi
