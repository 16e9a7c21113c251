// The registry stand-in: keys under HKEY_LOCAL_MACHINE, read from the registry
// file that TOLVI_REGISTRY names, or tolvi.reg in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "registry_file.h"

namespace tolvi {

// An open key: the values it held when it was opened.
struct RegistryKey {
    RegistryValues values;
};

// The registry file in use; empty when there is none.
std::filesystem::path registryFilePath();

// Opens HKEY_LOCAL_MACHINE\`subKey` for reading. None when there is no
// registry file or the file has no such key. Lines of the file that cannot be
// parsed are reported on standard error with their line numbers.
std::optional<RegistryKey> openLocalMachineKey(std::string_view subKey);

enum class RegistryRead {
    ok,        // the data is in the buffer
    missing,   // no such value
    moreData,  // the data is larger than the buffer; nothing was copied
};

// Reads a value's data into `buffer`, as the registry's query does; `size`
// receives the data's size in bytes (for ok and moreData).
RegistryRead queryRegistryValue(const RegistryKey &key, std::string_view name,
                                std::span<std::uint8_t> buffer, std::size_t &size);

}  // namespace tolvi
