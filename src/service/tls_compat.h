// The web server's TLS library as this platform provides it.
#pragma once

#include <string>

namespace tolvi {

// Loads the project's OpenSSL compatibility libraries from the folder of the
// service library, once, so that the web server's own load of "libssl.so" and
// "libcrypto.so" finds them (see src/host/tls_compat_ssl.c).
void loadTlsCompatibility();

// Whether `path` holds a certificate and its matching private key, as the web
// server loads them; `reason` says why not.
bool certificateLoads(const std::string &path, std::string &reason);

}  // namespace tolvi
