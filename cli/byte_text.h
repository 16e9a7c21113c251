// Byte data as the command line and the replies write it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvi::cli {

// The bytes of base64 text; none when it does not decode.
std::optional<std::string> fromBase64(std::string_view text);

std::string toBase64(const std::string &bytes);

// Two hexadecimal digits a byte.
std::string toHex(const std::string &bytes);

}  // namespace tolvi::cli
