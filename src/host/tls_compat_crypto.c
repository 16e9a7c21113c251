/* libcrypto.so for the web server: it loads OpenSSL's crypto library by the
 * name "libcrypto.so", which only the development package provides. This
 * library carries that soname and depends on the real libcrypto.so.3, where
 * the server finds every function. */
#include <openssl/crypto.h>

/* Keeps the dependency on libcrypto.so.3 whatever the linker's defaults. */
__attribute__((visibility("default"))) unsigned long tolvi_tls_compat_openssl_version(void) {
    return OpenSSL_version_num();
}
