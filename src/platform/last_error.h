// The platform's last error, one value per thread, under the names that the
// platform's system library exports.
#pragma once

#include <cstdint>

extern "C" {
std::uint32_t GetLastError(void);
void SetLastError(std::uint32_t error);
}

namespace tolvi {

constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr std::uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;

}  // namespace tolvi
