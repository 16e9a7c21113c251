// The password file: the 32 digest bytes as 64 hexadecimal digits.
#pragma once

#include <optional>
#include <string>

#include "password_digest.h"

namespace tolvi {

// The digest held in the file: its first 64 characters must be hexadecimal
// digits of either case; whatever follows them is ignored. None when the file
// cannot be read or does not start that way.
std::optional<PasswordDigest> readPasswordFile(const std::string &path);

// Replaces the file with the digest in upper-case digits. The new content is
// written to a temporary file in the same folder, flushed to disk and renamed
// over the old file, so the file always holds either the old or the new digest,
// readable by its owner only. False, with the old file untouched, on failure.
bool writePasswordFile(const std::string &path, const PasswordDigest &digest);

}  // namespace tolvi
