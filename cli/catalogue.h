// The call catalogue that the build wrote from the service's call rows, built
// into the program.
#pragma once

#include <jansson.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvi::cli {

// The whole catalogue (borrowed; lives as long as the program).
json_t *catalogue();

// The call's entry, or null.
json_t *findCallEntry(std::string_view name);

// "65538 (no such device: ...)": a status with its meaning from the
// catalogue, or with its hexadecimal form when the catalogue does not know it.
std::string statusText(int64_t status);

// The fields of a record of the catalogue (an array), or null.
json_t *recordFields(std::string_view record);

// Convenience: a string member, "" when absent.
std::string member(json_t *object, const char *key);

}  // namespace tolvi::cli
