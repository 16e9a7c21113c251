// The web server's configuration: what the registry sets, the listening ports
// text and the options the web server starts with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "registry.h"

namespace tolvi {

constexpr const char *DEFAULT_LISTENING_PORTS = "7890,7891s";

// The texts as the registry holds them (backslashes and all).
struct ServerConfig {
    std::string documentRoot = "windows\\tolvigui";                   // "WebUIPath"
    std::string passwordPath = "Windows\\tolvi_psw.hash";             // "PasswordPath"
    std::string certificatePath = "windows\\tolvigui\\ssl_cert.pem";  // "CertPath"
    std::string listeningPorts = DEFAULT_LISTENING_PORTS;
    std::string listenAddress;        // "ListenAddress": one address, or every one when empty
    bool lockOutFailedLogins = true;  // "LoginLockout" (0: failed log-ins are only reported)
};

// Reads the configuration from the service's key (none: every value absent).
ServerConfig readServerConfig(const RegistryKey *key);

// The plain port when `useNotSecured` is present and not 0, then the TLS port
// with "s"; ports of 65535 and above count as absent. Empty when neither is
// usable.
std::string listeningPortsText(std::optional<std::uint32_t> useNotSecured,
                               std::optional<std::uint32_t> serverPort,
                               std::optional<std::uint32_t> securePort);

// The listening ports text with each port bound to `address` (an IPv4 or IPv6
// address); unchanged when `address` is empty.
std::string withListenAddress(const std::string &listeningPorts, const std::string &address);

// Whether a listening ports text names a port served with TLS.
bool hasSecurePort(const std::string &listeningPorts);

using ServerOptions = std::vector<std::pair<std::string, std::string>>;

// The web server's options, in order, with paths in this platform's form.
ServerOptions webServerOptions(const ServerConfig &config);

}  // namespace tolvi
