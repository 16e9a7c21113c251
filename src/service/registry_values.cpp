#include "registry_values.h"

#include <array>

#include "text_encoding.h"

namespace tolvi {
namespace {

constexpr std::size_t TEXT_VALUE_BYTES = 520;   // 260 wide characters, terminator included
constexpr std::size_t TEXT_BUFFER_BYTES = 260;  // the converted text and its terminator

}  // namespace

std::optional<std::string> readTextValue(const RegistryKey *key, std::string_view name) {
    if (key == nullptr) return std::nullopt;
    std::array<std::uint8_t, TEXT_VALUE_BYTES> wide{};
    std::size_t size = 0;
    if (queryRegistryValue(*key, name, wide, size) != RegistryRead::ok) return std::nullopt;

    // The text ends at its terminator, or with the data when the data has none.
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto c = static_cast<char16_t>(wide[i] | wide[i + 1] << 8);
        if (c == 0) break;
        text += c;
    }
    std::optional<std::string> narrow = utf16ToUtf8(text);
    if (!narrow || narrow->size() >= TEXT_BUFFER_BYTES) return std::nullopt;
    return narrow;
}

std::optional<std::uint32_t> readNumberValue(const RegistryKey *key, std::string_view name) {
    if (key == nullptr) return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    std::size_t size = 0;
    if (queryRegistryValue(*key, name, bytes, size) != RegistryRead::ok) return std::nullopt;
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
           static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace tolvi
