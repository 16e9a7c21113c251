// The password digest: GOST R 34.11-94 (test parameter set) over the base64
// text of a password.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tolvi {

using PasswordDigest = std::array<uint8_t, 32>;

// The digest of `base64Text`, which is hashed as it stands: callers pass the
// base64 text of the password, never the password's own bytes.
PasswordDigest passwordDigest(std::string_view base64Text);

// The digest of a password given as its own bytes.
PasswordDigest digestOfPassword(std::string_view password);

// A keyed SHA-256 of `text` under a random key of this process: what the
// store remembers of credentials it has accepted, so that a repeated log-in
// need not be hashed again and the text itself is never kept.
PasswordDigest credentialTag(std::string_view text);

// Takes the same time whichever bytes differ, so a client cannot learn the
// digest byte by byte from response times.
bool sameDigest(const PasswordDigest &a, const PasswordDigest &b);

}  // namespace tolvi
