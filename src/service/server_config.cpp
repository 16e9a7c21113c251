#include "server_config.h"

#include <arpa/inet.h>

#include <cstdio>
#include <sstream>

#include "platform_path.h"
#include "registry_values.h"

namespace tolvi {
namespace {

constexpr std::uint32_t FIRST_UNUSABLE_PORT = 65535;

}  // namespace

ServerConfig readServerConfig(const RegistryKey *key) {
    ServerConfig config;
    if (auto text = readTextValue(key, "WebUIPath")) config.documentRoot = *text;
    if (auto text = readTextValue(key, "PasswordPath")) config.passwordPath = *text;
    if (auto text = readTextValue(key, "CertPath")) config.certificatePath = *text;
    const std::optional<std::uint32_t> useNotSecured = readNumberValue(key, "UseNotSecured");
    std::optional<std::uint32_t> serverPort;
    if (useNotSecured && *useNotSecured != 0) serverPort = readNumberValue(key, "ServerPort");
    const std::string ports =
        listeningPortsText(useNotSecured, serverPort, readNumberValue(key, "ServerSecurePort"));
    if (!ports.empty()) config.listeningPorts = ports;
    if (auto text = readTextValue(key, "ListenAddress"); text && !text->empty()) {
        in6_addr address{};
        if (inet_pton(AF_INET, text->c_str(), &address) == 1 ||
            inet_pton(AF_INET6, text->c_str(), &address) == 1) {
            config.listenAddress = *text;
            config.listeningPorts = withListenAddress(config.listeningPorts, *text);
        } else {
            std::fprintf(stderr,
                         "TOLVI: ListenAddress \"%s\" is not an IPv4 or IPv6 address; every "
                         "address is served\n",
                         text->c_str());
        }
    }
    if (auto lockout = readNumberValue(key, "LoginLockout")) config.lockOutFailedLogins = *lockout;
    return config;
}

std::string listeningPortsText(std::optional<std::uint32_t> useNotSecured,
                               std::optional<std::uint32_t> serverPort,
                               std::optional<std::uint32_t> securePort) {
    std::string text;
    if (useNotSecured && *useNotSecured != 0 && serverPort && *serverPort < FIRST_UNUSABLE_PORT) {
        text = std::to_string(*serverPort);
    }
    if (securePort && *securePort < FIRST_UNUSABLE_PORT) {
        if (!text.empty()) text += ",";
        text += std::to_string(*securePort) + "s";
    }
    return text;
}

std::string withListenAddress(const std::string &listeningPorts, const std::string &address) {
    if (address.empty()) return listeningPorts;
    const std::string host = address.find(':') == std::string::npos ? address : "[" + address + "]";
    std::string text;
    std::istringstream entries(listeningPorts);
    for (std::string entry; std::getline(entries, entry, ',');) {
        if (!text.empty()) text += ",";
        text += host + ":" + entry;
    }
    return text;
}

bool hasSecurePort(const std::string &listeningPorts) {
    std::istringstream entries(listeningPorts);
    for (std::string entry; std::getline(entries, entry, ',');) {
        if (!entry.empty() && entry.back() == 's') return true;
    }
    return false;
}

ServerOptions webServerOptions(const ServerConfig &config) {
    return {
        {"document_root", toPlatformPath(config.documentRoot)},
        {"enable_keep_alive", "yes"},
        {"listening_ports", config.listeningPorts},
        {"num_threads", "24"},
        {"ssl_certificate", toPlatformPath(config.certificatePath)},
        // The web server's own default lists more index files than the
        // management page's server ever served.
        {"index_files", "index.html,index.htm,index.cgi"},
        // The page is static: no file is ever run as a program or a server
        // side include (an empty pattern matches no file).
        {"cgi_pattern", ""},
        {"ssi_pattern", ""},
        // The longest a request head may take to arrive, and each single
        // read or write of a body; a client that holds back its head keeps a
        // worker no longer than this.
        {"request_timeout_ms", "10000"},
        // TLS 1.2 and 1.3 only, and in TLS 1.2 only forward-secret key
        // exchanges with AEAD ciphers (TLS 1.3 has no others): a key that
        // leaks later cannot decrypt recorded traffic.
        {"ssl_protocol_version", "4"},
        {"ssl_cipher_list",
         "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
         "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
         "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305"},
        // Browsers ask again before they use a kept copy: files that change get
        // sent whole and the others a 304, instead of an hour of stale pages.
        {"static_file_cache_control", "no-cache"},
        // Every reply goes out in one write; without this the first reply on
        // a new TLS connection waits for the acknowledgement of the handshake
        // (about 40 ms on Linux).
        {"tcp_nodelay", "1"},
    };
}

}  // namespace tolvi
