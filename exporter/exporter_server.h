// The exporter's HTTP server: /probe?target=...&module=..., /metrics and a
// short page at /.
#pragma once

#include <string>

#include "config.h"

namespace tolvi::exporter {

struct ServerReply {
    int status = 200;
    std::string contentType;
    std::string body;
};

// The reply to a probe request; `scrapeTimeout` is the value of the header
// X-Prometheus-Scrape-Timeout-Seconds (empty when absent). Failures go to
// standard error, never into the reply.
ServerReply probe(const Config &config, const std::string &target, const std::string &module,
                  const std::string &scrapeTimeout);

struct RunningServer;

// Starts the server on `listen` ("127.0.0.1:9789", ":9789", port 0 for any
// free port). Null, with the reason in `error`, when it cannot.
RunningServer *startServer(const Config &config, const std::string &listen, std::string &error);
// The port the server listens on.
int serverPort(const RunningServer *server);
void stopServer(RunningServer *server);

}  // namespace tolvi::exporter
