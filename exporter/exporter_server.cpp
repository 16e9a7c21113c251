/*
 * Serves HTTP through civetweb and turns a request for /probe into one collection from a board.
 * The handler takes the query and the scrape time-out from the request and passes them to probe,
 * which finds the module, parses the target and checks the host before it opens connections and
 * collects up to a deadline. The probe handler reaches the Config through a plain pointer in
 * RunningServer, so the Config must outlive the server.
 */
#include "exporter_server.h"

#include <civetweb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "board_calls.h"
#include "board_metrics.h"
#include "board_target.h"
#include "exporter_metrics.h"
#include "exposition.h"

namespace tolvi::exporter {

struct RunningServer {
    const Config *config;
    mg_context *context = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

// Time kept back from Prometheus's scrape time-out for writing the reply.
constexpr double kScrapeMarginSeconds = 0.25;
// Without a scrape time-out: the rounds of a probe are a handful.
constexpr int kRoundsBound = 4;

void logLine(const std::string &line) {
    std::fputs(("tolvi-exporter: " + line + "\n").c_str(), stderr);
}

ServerReply textReply(int status, std::string body) {
    return {status, "text/plain; charset=utf-8", std::move(body)};
}

// `present` tells a parameter that is missing from one that is empty. A value too long for the
// 4096 bytes also counts as missing, since mg_get_var then returns a negative length.
std::string queryValue(const mg_request_info *info, const char *name, bool &present) {
    present = false;
    if (!info->query_string) return "";
    std::string value(4096, '\0');
    const char *query = info->query_string;
    const int length = mg_get_var(query, std::strlen(query), name, value.data(), value.size());
    if (length < 0) return "";
    present = true;
    value.resize(static_cast<size_t>(length));
    return value;
}

// One write per reply: a head written apart from its body waits for the
// client's delayed acknowledgement.
void send(mg_connection *conn, const ServerReply &reply) {
    const char *reason = reply.status == 200   ? "OK"
                         : reply.status == 400 ? "Bad Request"
                         : reply.status == 403 ? "Forbidden"
                         : reply.status == 404 ? "Not Found"
                                               : "Error";
    // Connections are kept alive, so the client finds the end of the reply by Content-Length,
    // which must match the body in bytes.
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason +
                      "\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                      "\r\nCache-Control: no-store\r\n\r\n" + reply.body;
    mg_write(conn, out.data(), out.size());
}

int probeHandler(mg_connection *conn, void *data) {
    const auto *server = static_cast<const RunningServer *>(data);
    const mg_request_info *info = mg_get_request_info(conn);
    bool hasTarget = false, hasModule = false;
    const std::string target = queryValue(info, "target", hasTarget);
    std::string module = queryValue(info, "module", hasModule);
    // Only an absent parameter selects "default"; an empty "module=" is looked up as the empty
    // name.
    if (!hasModule) module = "default";
    const char *timeout = mg_get_header(conn, "X-Prometheus-Scrape-Timeout-Seconds");
    if (!hasTarget) {
        send(conn, textReply(400, "the target parameter is missing\n"));
        // To civetweb a non-zero return means that the request has been dealt with; the client
        // sees the status that send wrote.
        return 200;
    }
    send(conn, probe(*server->config, target, module, timeout ? timeout : ""));
    return 200;
}

int metricsHandler(mg_connection *conn, void *) {
    send(conn, {200, std::string(kTextFormat), renderExporterMetrics()});
    return 200;
}

int rootHandler(mg_connection *conn, void *) {
    const mg_request_info *info = mg_get_request_info(conn);
    // The pattern "/" also matches longer paths, so unknown ones arrive here and need the 404.
    if (std::string_view(info->local_uri) != "/") {
        send(conn, textReply(404, "not found\n"));
        return 200;
    }
    send(conn, {200, "text/html; charset=utf-8",
                "<html><head><title>TOLVI exporter</title></head><body><h1>TOLVI exporter</h1>"
                "<p><a href=\"/metrics\">Metrics of the exporter</a></p>"
                "<p>Probe a board: /probe?target=https://board:7891&amp;module=default</p>"
                "</body></html>\n"});
    return 200;
}

// The non-zero return tells civetweb that the message is handled, so it does not log it a second
// time itself.
int logMessage(const mg_connection *, const char *message) {
    logLine(message);
    return 1;
}

}  // namespace

ServerReply probe(const Config &config, const std::string &targetText,
                  const std::string &moduleName, const std::string &scrapeTimeout) {
    const auto found = config.modules.find(moduleName);
    if (found == config.modules.end())
        return textReply(400, "unknown module \"" + moduleName + "\"\n");
    const Module &module = found->second;
    std::string error;
    const auto target = parseTarget(targetText, error);
    if (!target) return textReply(400, "bad target: " + error + "\n");
    // Must stay ahead of the collection below, which sends the module's password to the host.
    if (!hostAllowed(module, target->host))
        return textReply(403,
                         "the module " + module.name + " does not probe " + target->host + "\n");

    const auto start = Clock::now();
    // Without a usable header the bound is four time-outs, 20 s for the default of 5 s. The header
    // can only bring the deadline forward.
    auto deadline = start + module.timeout * kRoundsBound;
    if (!scrapeTimeout.empty()) {
        char *end = nullptr;
        const double seconds = std::strtod(scrapeTimeout.c_str(), &end);
        // Text that does not start with a number, zero and negative values leave the deadline as
        // it is.
        if (end != scrapeTimeout.c_str() && seconds > 0) {
            // A scrape time-out of 10 s leaves 9.75 s for the board. For one below 0.5 s half of
            // it is the larger: 0.4 s leaves 0.2 s, not 0.15 s, so the result stays positive.
            const double usable = std::max(seconds - kScrapeMarginSeconds, seconds / 2);
            deadline = std::min(deadline, start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(usable)));
        }
    }
    MetricSet metrics;
    std::string failure;
    ProbeConnections connections = openProbeConnections();
    // Each round of calls that the collection asks for goes through the callback, over the same
    // connections and against the same deadline, so later rounds get only the time that is left.
    const bool success = collectBoardMetrics(
        module,
        [&](const std::vector<ProbeCall> &calls) {
            return callRound(connections.get(), *target, module, calls, deadline);
        },
        metrics, failure);
    connections.reset();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!success) {
        // Readings gathered before the failure are dropped, so the reply holds the outcome alone;
        // the reason goes to the log.
        metrics = MetricSet{};
        logLine("probe of " + target->scheme + "://" + target->host + ":" +
                std::to_string(target->port) + " (module " + module.name + ") failed: " + failure);
    }
    addProbeOutcome(metrics, success, seconds);
    // Requests refused above with 400 or 403 do not get here, so an unknown module name cannot add
    // a series to the exporter's own metrics.
    recordProbe(module.name, success, seconds);
    // A failed probe is also a 200, because Prometheus discards the body of an error reply and
    // would lose the outcome samples with it.
    return {200, std::string(kTextFormat), metrics.render()};
}

RunningServer *startServer(const Config &config, const std::string &listen, std::string &error) {
    std::string ports = listen;
    // civetweb wants a bare port where no address is given, so ":9789" becomes "9789".
    if (!ports.empty() && ports.front() == ':') ports.erase(0, 1);
    const char *options[] = {
        "listening_ports",    ports.c_str(), "num_threads", "32", "enable_keep_alive", "yes",
        "request_timeout_ms", "60000",       nullptr};
    // Created before the start because civetweb takes the pointer as its user data; the context is
    // filled in afterwards. On failure it is deleted here, otherwise stopServer does it.
    auto *server = new RunningServer{&config};
    mg_callbacks callbacks{};
    callbacks.log_message = logMessage;
    char errorText[256] = "";
    unsigned errorCode = 0;
    mg_error_data errorData{&errorCode, errorText, sizeof errorText};
    mg_init_data init{&callbacks, server, options};
    server->context = mg_start2(&init, &errorData);
    if (!server->context) {
        error = *errorText ? errorText : "the web server did not start";
        delete server;
        return nullptr;
    }
    // The $ ends the match, so /probes or /probe/x falls to the "/" handler and gets its 404.
    mg_set_request_handler(server->context, "/probe$", probeHandler, server);
    mg_set_request_handler(server->context, "/metrics$", metricsHandler, server);
    mg_set_request_handler(server->context, "/", rootHandler, server);
    return server;
}

// Reports the port in use, also when port 0 let the system choose. With several listening ports it
// is the first one, and 0 means that none was found.
int serverPort(const RunningServer *server) {
    mg_server_port ports[4];
    const int n = mg_get_server_ports(server->context, 4, ports);
    return n > 0 ? ports[0].port : 0;
}

void stopServer(RunningServer *server) {
    // mg_stop waits for the server's threads to end, so no handler still uses the RunningServer
    // when it is deleted.
    mg_stop(server->context);
    delete server;
}

}  // namespace tolvi::exporter
