/* libssl.so for the web server: Debian's CivetWeb loads OpenSSL at run time by
 * the name "libssl.so" and looks up SSL_get_peer_certificate, which OpenSSL 3
 * no longer exports (it became a macro for SSL_get1_peer_certificate). Without
 * it the server calls a null pointer on its first TLS connection. This library
 * carries the soname "libssl.so", depends on the real libssl.so.3 (where the
 * server then finds every other function) and supplies the missing one. */
#include <openssl/ssl.h>

#undef SSL_get_peer_certificate

__attribute__((visibility("default"))) X509 *SSL_get_peer_certificate(const SSL *ssl);

X509 *SSL_get_peer_certificate(const SSL *ssl) {
    return SSL_get1_peer_certificate(ssl);
}
