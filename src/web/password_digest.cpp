#include "password_digest.h"

#include <rhash.h>
#include <sys/random.h>

#include <mutex>
#include <string>

#include "base64.h"

namespace tolvi {
namespace {

void initialiseHashing() {
    static std::once_flag initialised;
    std::call_once(initialised, rhash_library_init);
}

}  // namespace

PasswordDigest passwordDigest(std::string_view base64Text) {
    initialiseHashing();
    PasswordDigest digest{};
    // RHASH_GOST94 is the test parameter set; RHASH_GOST94_CRYPTOPRO would
    // give digests that no existing password file matches.
    rhash_msg(RHASH_GOST94, base64Text.data(), base64Text.size(), digest.data());
    return digest;
}

PasswordDigest digestOfPassword(std::string_view password) {
    return passwordDigest(
        base64Encode({reinterpret_cast<const uint8_t *>(password.data()), password.size()}));
}

PasswordDigest credentialTag(std::string_view text) {
    static const std::string key = [] {
        std::string bytes(32, '\0');
        // Without randomness yet (early at boot) the key stays zero; SHA-256
        // alone still tells every two texts apart.
        if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
            static_cast<ssize_t>(bytes.size()))
            bytes.assign(32, '\0');
        return bytes;
    }();
    initialiseHashing();
    std::string message = key;
    message.append(text);
    PasswordDigest tag{};
    rhash_msg(RHASH_SHA256, message.data(), message.size(), tag.data());
    return tag;
}

bool sameDigest(const PasswordDigest &a, const PasswordDigest &b) {
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace tolvi
