// tolvi-exporter: a Prometheus multi-target exporter for TOLVI boards.
//
//   tolvi-exporter --config /etc/tolvi-exporter.yml [--listen 127.0.0.1:9789]
#include <curl/curl.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "config.h"
#include "exporter_server.h"

int main(int argc, char **argv) {
    CLI::App app{"A Prometheus exporter for TOLVI boards: GET /probe?target=URL&module=NAME"};
    std::string configPath;
    std::string listen = "127.0.0.1:9789";
    bool checkOnly = false;
    app.add_option("--config", configPath, "the YAML configuration of the modules")->required();
    app.add_option("--listen", listen, "address and port to serve on (port 0: any free port)")
        ->capture_default_str();
    app.add_flag("--check-config", checkOnly,
                 "read the configuration, say whether it is usable, exit");
    // On --help or a mistake in the arguments this macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    auto config = tolvi::exporter::loadConfig(configPath, error);
    if (!config) {
        std::fprintf(stderr, "tolvi-exporter: %s\n", error.c_str());
        return 1;
    }
    // The check ends before a port is opened; an unusable configuration has already returned 1
    // above.
    if (checkOnly) {
        std::fprintf(stderr, "tolvi-exporter: %s: %zu modules\n", configPath.c_str(),
                     config->modules.size());
        return 0;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts, so that every thread inherits it and
    // only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed would otherwise end the process; now the write
    // just fails.
    signal(SIGPIPE, SIG_IGN);
    // Done before the server's threads exist, since libcurl's global set-up is not thread-safe in
    // every build.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The server keeps a pointer to `config`, which lives in main until after stopServer.
    auto *server = tolvi::exporter::startServer(*config, listen, error);
    if (!server) {
        std::fprintf(stderr, "tolvi-exporter: cannot serve on %s: %s\n", listen.c_str(),
                     error.c_str());
        return 1;
    }
    std::fprintf(stderr, "tolvi-exporter: listening on port %d\n",
                 tolvi::exporter::serverPort(server));

    int received = 0;
    // A signal that came in since the blocking is still pending and is taken at once. The server
    // then stops before libcurl is cleaned up, because its probes may still be using libcurl.
    sigwait(&stopSignals, &received);
    tolvi::exporter::stopServer(server);
    curl_global_cleanup();
    return 0;
}
