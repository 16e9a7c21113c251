/*
 * Prepares and checks what the web server needs for TLS. One part loads the OpenSSL libraries that
 * lie beside the service library into the process, at most once. The other tries a certificate
 * file in a temporary OpenSSL context and turns the first failure into a readable reason. The two
 * share no state.
 */
#include "tls_compat.h"

#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace tolvi {
namespace {

// The first error of the queue says most ("no start line" rather than the
// failing function that follows it).
std::string sslErrorText() {
    char text[256] = "unknown error";
    if (const unsigned long error = ERR_get_error()) ERR_error_string_n(error, text, sizeof text);
    // Drops the rest of the queue, so that a later failure does not report an error left from this
    // one.
    ERR_clear_error();
    return text;
}

}  // namespace

void loadTlsCompatibility() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info self{};
        // Asks the loader which file holds this very function; its folder is where the libraries
        // are looked for. Without an answer nothing is loaded.
        if (dladdr(reinterpret_cast<void *>(&loadTlsCompatibility), &self) == 0 ||
            self.dli_fname == nullptr) {
            return;
        }
        const std::filesystem::path folder = std::filesystem::path(self.dli_fname).parent_path();
        // libcrypto first: libssl's own dependency then resolves to the same copy.
        for (const char *name : {"libcrypto.so", "libssl.so"}) {
            const std::filesystem::path library = folder / name;
            std::error_code error;
            // A library that is not in the folder is passed over silently; one that is there but
            // fails to load is reported, and the loop goes on.
            if (!std::filesystem::exists(library, error)) continue;
            // Kept for the life of the process, like the web server's own handles.
            if (dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
                std::fprintf(stderr, "TOLVI: cannot load %s: %s\n", library.c_str(), dlerror());
            }
        }
    });
}

bool certificateLoads(const std::string &path, std::string &reason) {
    // Opened once just to test access, so that a missing or unreadable file is explained by the
    // system's own error text.
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        reason = "cannot read the certificate file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Lives only for this check and is freed on every return.
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> context(SSL_CTX_new(TLS_server_method()),
                                                          SSL_CTX_free);
    if (!context) {
        reason = "cannot set up TLS: " + sslErrorText();
        return false;
    }
    if (SSL_CTX_use_certificate_file(context.get(), path.c_str(), SSL_FILETYPE_PEM) != 1) {
        reason = "cannot load the certificate from " + path + ": " + sslErrorText();
        return false;
    }
    // Reads the same path as the certificate, so one PEM file must hold both.
    if (SSL_CTX_use_PrivateKey_file(context.get(), path.c_str(), SSL_FILETYPE_PEM) != 1) {
        reason = "cannot load the private key from " + path + ": " + sslErrorText();
        return false;
    }
    if (SSL_CTX_check_private_key(context.get()) != 1) {
        reason =
            "the private key in " + path + " does not match its certificate: " + sslErrorText();
        return false;
    }
    return true;
}

}  // namespace tolvi
