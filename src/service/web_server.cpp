#include "web_server.h"

#include <civetweb.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "call_endpoint.h"
#include "compressed_files.h"
#include "debug_log.h"
#include "freed_memory.h"
#include "login_guard.h"
#include "password_store.h"
#include "platform_path.h"
#include "request_head.h"
#include "tls_compat.h"

namespace tolvi {
namespace {

struct RunningServer {
    mg_context *context;
    std::unique_ptr<StaticFileRule> rule;  // the server's user data
};

struct Servers {
    std::mutex lock;
    std::vector<RunningServer> running;
};

// Never destroyed: web server threads may still run while the process exits.
Servers &servers() {
    static Servers *all = new Servers;
    return *all;
}

// The web server's messages while mg_start runs on this thread.
thread_local std::vector<std::string> *startMessages = nullptr;

int beginRequest(mg_connection *conn) {
    if (int refused = refuseUnsoundHead(conn)) return refused;
    if (callEndpoint(conn)) return 200;
    const auto *rule = static_cast<const StaticFileRule *>(mg_get_user_data(mg_get_context(conn)));
    return applyStaticFileRule(conn, *rule);
}

// The web server has no error log file here; only the reasons of a failed
// start are kept, to be said once.
int logMessage(const mg_connection *, const char *message) {
    if (startMessages && message) {
        std::string line = message;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        startMessages->push_back(line);
    }
    return 1;
}

void reportStartFailure(const std::string &reason) {
    const std::string line = "TOLVI web server not started: " + reason + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

int configureAndStartServer(const RegistryKey *key) {
    const ServerConfig config = readServerConfig(key);
    const std::string passwordFile = toPlatformPath(config.passwordPath);
    initPasswordStore(passwordFile);
    loginGuard().lockOut(config.lockOutFailedLogins);
    StaticFileRule rule{
        toPlatformPath(config.documentRoot),
        withCompressedNames({toPlatformPath(config.certificatePath), passwordFile})};
    // The calls work without the page; a mistyped folder is still worth a word.
    std::error_code error;
    if (!std::filesystem::is_directory(rule.documentRoot, error)) {
        std::fprintf(stderr,
                     "TOLVI: the web page folder %s does not exist; only calls are served\n",
                     rule.documentRoot.c_str());
    }
    return startWebServer(webServerOptions(config), std::move(rule));
}

int startWebServer(const ServerOptions &options, StaticFileRule rule) {
    std::string ports, certificate;
    std::vector<const char *> list;
    for (const auto &[name, value] : options) {
        if (name == "listening_ports") ports = value;
        if (name == "ssl_certificate") certificate = value;
        list.push_back(name.c_str());
        list.push_back(value.c_str());
    }
    list.push_back(nullptr);

    // The web server checks the certificate only when it has a TLS port to
    // serve; the service requires a usable one in every case.
    if (!certificate.empty() && !hasSecurePort(ports)) {
        std::string reason;
        if (!certificateLoads(certificate, reason)) {
            reportStartFailure(reason);
            return 1;
        }
    }
    loadTlsCompatibility();
    returnFreedMemoryToTheSystem();

    mg_callbacks callbacks{};
    callbacks.begin_request = beginRequest;
    callbacks.log_message = logMessage;
    auto ownedRule = std::make_unique<StaticFileRule>(std::move(rule));
    char errorText[256] = "";
    unsigned errorCode = 0;
    mg_error_data error{&errorCode, errorText, sizeof errorText};
    mg_init_data init{&callbacks, ownedRule.get(), list.data()};

    std::vector<std::string> messages;
    startMessages = &messages;
    mg_context *context = mg_start2(&init, &error);
    startMessages = nullptr;
    if (context == nullptr) {
        std::string reason;
        for (const std::string &message : messages)
            reason += (reason.empty() ? "" : "; ") + message;
        if (reason.empty()) reason = *errorText ? errorText : "unknown reason";
        reportStartFailure(reason);
        return 1;
    }

    debugLog(LOG_STARTUP, "TOLVI server started on ports %s\n",
             mg_get_option(context, "listening_ports"));
    std::lock_guard guard(servers().lock);
    servers().running.push_back({context, std::move(ownedRule)});
    return 0;
}

void stopWebServers() {
    std::vector<RunningServer> running;
    {
        std::lock_guard guard(servers().lock);
        running.swap(servers().running);
    }
    // Each rule outlives its server's threads.
    for (RunningServer &server : running) mg_stop(server.context);
}

std::vector<std::string> servedAddresses() {
    std::vector<std::string> addresses;
    std::lock_guard guard(servers().lock);
    for (const RunningServer &server : servers().running) {
        // The options give each entry's address, the server the ports it got
        // (port 0 takes whatever the system gives).
        std::vector<std::string> hosts;
        std::istringstream entries(mg_get_option(server.context, "listening_ports"));
        for (std::string entry; std::getline(entries, entry, ',');) {
            const std::size_t colon = entry.rfind(':');
            hosts.push_back(colon == std::string::npos ? "localhost" : entry.substr(0, colon));
        }
        mg_server_port ports[16];
        const int count = mg_get_server_ports(server.context, 16, ports);
        for (int i = 0; i < count; ++i) {
            const std::string host = i < static_cast<int>(hosts.size()) ? hosts[i] : "localhost";
            addresses.push_back((ports[i].is_ssl ? "https://" : "http://") + host + ":" +
                                std::to_string(ports[i].port));
        }
    }
    return addresses;
}

}  // namespace tolvi
