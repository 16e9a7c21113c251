#include "server_config.h"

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
        // Browsers ask again before they use a kept copy: files that change get
        // sent whole and the others a 304, instead of an hour of stale pages.
        {"static_file_cache_control", "no-cache"},
    };
}

}  // namespace tolvi
