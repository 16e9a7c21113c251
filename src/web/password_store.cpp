#include "password_store.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "atomic_file.h"
#include "envelope.h"
#include "password_digest.h"
#include "password_file.h"
#include "platform_path.h"

#ifndef TOLVI_DEFAULT_PASSWORD
#error "TOLVI_DEFAULT_PASSWORD must name the password put in force without a password file"
#endif

namespace tolvi {
namespace {

// "Basic " and the base64 of "admin:": six bytes, so the password's own base64
// text follows unchanged.
constexpr std::string_view kAdminPrefix = "Basic YWRtaW46";

struct PasswordStore {
    std::mutex lock;  // guards the fields below and the password file
    PasswordDigest digest{};
    bool digestHeld = false;
    std::string path;
    // Every request of a client repeats its credentials, and their GOST digest
    // is the costliest step of a call: the tag of the credentials last accepted
    // for the digest in force lets a repeat pass without it.
    PasswordDigest acceptedTag{};
    bool acceptedHeld = false;
    uint64_t generation = 0;  // counts the digests put in force
};

void putInForce(PasswordStore &s, const PasswordDigest &digest) {
    s.digest = digest;
    s.digestHeld = true;
    s.acceptedHeld = false;
    ++s.generation;
}

PasswordStore &store() {
    static PasswordStore instance;
    return instance;
}

}  // namespace

void initPasswordStore(const std::string &path) {
    PasswordStore &s = store();
    std::lock_guard guard(s.lock);
    s.path = toPlatformPath(path);
    if (!s.path.empty()) removeStaleTemporaries(s.path);
    if (std::optional<PasswordDigest> loaded = readPasswordFile(s.path)) {
        putInForce(s, *loaded);
        return;
    }
    // The default is in force even when the file cannot be written: the
    // service must never run without a password.
    putInForce(s, digestOfPassword(TOLVI_DEFAULT_PASSWORD));
    if (!s.path.empty() && !writePasswordFile(s.path, s.digest))
        std::fprintf(stderr,
                     "TOLVI: cannot write the password file %s; the default password is in force "
                     "and cannot be changed\n",
                     s.path.c_str());
}

bool checkPassword(std::string_view base64Text) {
    PasswordStore &s = store();
    PasswordDigest tag = credentialTag(base64Text);
    uint64_t generation;
    {
        std::lock_guard guard(s.lock);
        if (!s.digestHeld || (s.acceptedHeld && sameDigest(tag, s.acceptedTag))) return true;
        generation = s.generation;
    }
    PasswordDigest presented = passwordDigest(base64Text);  // outside the lock: it takes a while
    std::lock_guard guard(s.lock);
    if (!sameDigest(presented, s.digest)) return false;
    if (s.generation == generation) {
        s.acceptedTag = tag;
        s.acceptedHeld = true;
    }
    return true;
}

uint32_t changePassword(std::string_view newPassword, std::string_view oldPassword) {
    PasswordDigest oldDigest = digestOfPassword(oldPassword);
    PasswordDigest newDigest = digestOfPassword(newPassword);
    PasswordStore &s = store();
    std::lock_guard guard(s.lock);
    if (s.digestHeld && !sameDigest(oldDigest, s.digest)) return STATUS_WRONG_PASSWORD;
    // The file first, so that memory and file never disagree.
    if (!s.path.empty() && !writePasswordFile(s.path, newDigest)) return STATUS_ERROR;
    putInForce(s, newDigest);
    return STATUS_SUCCESS;
}

AuthOutcome authorizeRequest(const char *header) {
    if (!header) return AuthOutcome::noHeader;
    std::string_view value(header);
    if (!value.starts_with(kAdminPrefix)) return AuthOutcome::badHeader;
    if (!checkPassword(value.substr(kAdminPrefix.size()))) return AuthOutcome::wrongPassword;
    return AuthOutcome::ok;
}

JsonPtr passwordCall(json_t *data) {
    if (JsonPtr error = checkParamCount(data, 2)) return error;
    bool bad = false;
    std::optional<std::string_view> newPassword = getStringParam(data, 0, "newPassword", bad);
    std::optional<std::string_view> oldPassword = getStringParam(data, 1, "oldPassword", bad);
    // A password whose log-in would not fit in a request head (the web server
    // refuses heads over 16 KiB) would lock every client out.
    if (!bad && newPassword->size() > MAX_PASSWORD_LENGTH) bad = true;
    uint32_t status = bad ? STATUS_BAD_PARAMETER : changePassword(*newPassword, *oldPassword);
    return makeResult(status, JsonPtr(json_array()));
}

}  // namespace tolvi
