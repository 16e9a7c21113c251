// The service's configuration values as it reads them from its registry key,
// with the registry's size limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registry.h"

namespace tolvi {

constexpr std::string_view SERVICE_REGISTRY_KEY = "SOFTWARE\\Velmora\\TOLVI";

// A text value, read as at most 520 bytes of wide text and converted to an
// 8-bit text of at most 259 bytes. None when the key or value is missing, the
// data is larger, or the converted text would not fit.
std::optional<std::string> readTextValue(const RegistryKey *key, std::string_view name);

// A number value of 4 bytes (shorter data fills the low bytes). None when the
// key or value is missing or its data is longer than 4 bytes.
std::optional<std::uint32_t> readNumberValue(const RegistryKey *key, std::string_view name);

}  // namespace tolvi
