// Base64 text over the standard alphabet, as byte strings travel in calls.
//
// Encoding always pads with "="; decoding is lenient about padding (it stops
// at the first "=" or the end) and strict about the alphabet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvi {

// Decodes `text` into `dest`. Returns 0 on success and -1 when a character
// outside the alphabet comes before the first "=", or when the bytes would not
// fit in dest. A non-empty dest gets a zero first byte before anything else, so
// an empty text leaves an empty, zero-ended text. Bytes of groups decoded
// before a failure stay written. *decoded, when given, receives the number of
// bytes written.
int base64Decode(std::span<uint8_t> dest, std::string_view text, size_t *decoded = nullptr);

// The number of bytes that `text` decodes to, ignoring alphabet errors.
size_t base64DecodedSize(std::string_view text);

std::string base64Encode(std::span<const uint8_t> bytes);

}  // namespace tolvi
