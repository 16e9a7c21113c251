// The call envelope: parameter arrays in, result and error objects out.
//
// Every call handler is built from these helpers. They keep no state and touch
// only their arguments, so any number of worker threads may use them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "json_ptr.h"

namespace tolvi {

// Statuses in "ret". The library's own pass unchanged; the service makes
// 1, 12, 65543 and 65545 itself without calling the library.
constexpr uint32_t STATUS_SUCCESS = 0;
constexpr uint32_t STATUS_SUCCESS_EX = 16;
constexpr uint32_t STATUS_ERROR = 1;
constexpr uint32_t STATUS_TOO_LARGE = 12;
constexpr uint32_t STATUS_BAD_PARAMETER = 0x10007;
constexpr uint32_t STATUS_WRONG_PASSWORD = 0x10009;

// Only for these does a handler read what the library returned.
constexpr bool isReportingStatus(uint32_t status) {
    return status == STATUS_SUCCESS || status == STATUS_SUCCESS_EX;
}

// None when `data` holds `expected` entries (a non-array counts as none),
// otherwise the error object that is the call's whole answer.
JsonPtr checkParamCount(json_t *data, size_t expected);

// The accessors look up the entry at `position`, which must be an object whose
// "i" is exactly `name` and whose "v" has the accessor's type. When they cannot
// deliver they set `bad` (and never clear it), so one flag collects the
// outcome of all parameters of a call.

int64_t getIntParam(json_t *data, size_t position, const char *name, bool &bad);

// The text belongs to `data` and lives as long as it does.
std::optional<std::string_view> getStringParam(json_t *data, size_t position, const char *name,
                                               bool &bad);

// Decodes the base64 text of "v" into `dest`; bytes past the decoded ones keep
// what they held. Text that does not decode or does not fit sets `bad`.
void getBinaryParam(json_t *data, size_t position, const char *name, std::span<uint8_t> dest,
                    bool &bad);

// True when the entry at `position` has a "v" that is JSON null; "i" is not
// looked at.
bool isNullParam(json_t *data, size_t position);

// The base64 text of the bytes, or JSON null when there are none.
JsonPtr binaryToJson(const uint8_t *bytes, size_t length);

// A text field as a JSON string of the bytes before its first zero byte; none
// when they are not valid UTF-8.
JsonPtr textToJson(const char *field, size_t fieldSize);

// Appends {"i": name, "v": value}. A value that could not be made (none)
// leaves the entry out; the call goes on.
void addOutput(json_t *outs, const char *name, JsonPtr value);

// {"ret": status as a signed 32-bit number, "outs": outs}.
JsonPtr makeResult(uint32_t status, JsonPtr outs);

}  // namespace tolvi
