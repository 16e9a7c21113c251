// The password store: the digest of the password in force, its file, the
// Authorization decision and the password change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json_ptr.h"

namespace tolvi {

// The longest new password "TolviPasswd" takes (bytes): its log-in header
// must fit in the web server's 16 KiB request head.
constexpr size_t MAX_PASSWORD_LENGTH = 4096;

// Loads the password file at `path`, or puts the default password in force
// and writes the file. Runs once, before any web server thread exists; the
// store keeps `path` for the life of the process.
void initPasswordStore(const std::string &path);

// True when the digest of `base64Text` is the one in force (or none is held).
bool checkPassword(std::string_view base64Text);

// Puts `newPassword` in force when `oldPassword` is the one in force:
// STATUS_WRONG_PASSWORD when it is not, STATUS_ERROR when the password file
// cannot be rewritten (the old password stays in force), else STATUS_SUCCESS.
uint32_t changePassword(std::string_view newPassword, std::string_view oldPassword);

enum class AuthOutcome { ok, noHeader, badHeader, wrongPassword };

// The decision on a request's "Authorization" header value (null: none).
// Only HTTP Basic credentials of the user "admin" can pass.
AuthOutcome authorizeRequest(const char *header);

// The "TolviPasswd" call: [{"i": "newPassword", "v": text},
// {"i": "oldPassword", "v": text}] to {"ret": status, "outs": []}.
JsonPtr passwordCall(json_t *data);

}  // namespace tolvi
