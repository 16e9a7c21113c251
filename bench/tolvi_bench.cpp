// Requests per second and latency of calls through the service, measured
// against a bare CivetWeb handler that answers every request with a fixed
// reply of the same size: the difference is what the service itself costs.
#include <civetweb.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "service_process.h"

namespace {

using namespace tolvi::test;
using Clock = std::chrono::steady_clock;

constexpr size_t kStorageLength = 262144;

struct Options {
    std::string mode = "boot-counter";
    int clients = 24;
    double seconds = 5;
    double warmup = 0.3;  // before each run
    int rounds = 5;
    std::string board;  // a board description file for the service
};

// One kind of request with the reply body it must get.
struct Workload {
    std::string name;
    std::string request;
    std::string expectedBody;  // empty before the first check: any reply body
};

struct Figures {
    double requestsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double serverCpuUs = 0;  // server CPU time (user and system) per request
    long errors = 0;
};

// User and system CPU seconds that a process has used so far.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / sysconf(_SC_CLK_TCK);
}

// The bare server: drains the body and writes a fixed reply.
std::string bareReplyFor(const std::string &body) {
    std::string reply =
        "HTTP/1.1 200 OK\r\nCache: no-cache\r\nAccess-Control-Allow-Origin: * \r\n"
        "Access-Control-Allow-Methods: GET,POST \r\n"
        "Access-Control-Allow-Headers: Content-Type, Authorization, Accept \r\n"
        "Content-Type: application/x-javascript\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return reply;
}

// The bare server's reply to each call, by the start of its form body.
std::vector<std::pair<std::string, std::string>> bareReplies;

int bareHandler(mg_connection *conn) {
    char buffer[16384];
    std::string start;
    for (int n; (n = mg_read(conn, buffer, sizeof buffer)) > 0;)
        if (start.empty()) start.assign(buffer, std::min(n, 64));
    const std::string *reply = &bareReplies.front().second;
    for (const auto &[prefix, text] : bareReplies)
        if (start.starts_with(prefix)) reply = &text;
    mg_write(conn, reply->data(), reply->size());
    return 200;
}

// The service's web server options, without TLS.
[[noreturn]] void runBareServer(int port) {
    std::string ports = std::to_string(port);
    const char *options[] = {"listening_ports",   ports.c_str(), "num_threads", "24",
                             "enable_keep_alive", "yes",         nullptr};
    mg_callbacks callbacks{};
    callbacks.begin_request = bareHandler;
    mg_init_library(0);
    mg_context *context = mg_start(&callbacks, nullptr, options);
    if (!context) {
        std::fprintf(stderr, "tolvi-bench: the bare server did not start on %d\n", port);
        _exit(1);
    }
    pause();
    _exit(0);
}

// What the runs against one server gathered.
struct Sample {
    std::vector<double> latenciesMs;
    double seconds = 0;
    double cpuSeconds = 0;
    long errors = 0;
};

// One run: the clients call for `warmup` seconds, then for `seconds` measured.
void run(int port, pid_t server, const Options &options, const Workload &work, double seconds,
         Sample &sample) {
    std::atomic<bool> measuring{false};
    std::atomic<bool> done{false};
    std::vector<std::vector<double>> latencies(options.clients);
    std::atomic<long> errors{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < options.clients; ++c) {
        threads.emplace_back([&, c] {
            HttpConnection conn = connectTo(port, false);
            std::vector<double> &mine = latencies[c];
            while (!done) {
                if (!conn.open()) conn = connectTo(port, false);
                auto start = Clock::now();
                std::optional<HttpReply> reply;
                if (sendAll(conn, work.request)) reply = readReply(conn);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                bool ok = reply && reply->status == 200 && reply->body == work.expectedBody;
                if (!ok) {
                    if (measuring) errors++;
                    conn = HttpConnection();
                    continue;
                }
                if (measuring) mine.push_back(ms);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
    double cpuBefore = cpuSeconds(server);
    auto start = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    measuring = false;
    sample.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    sample.cpuSeconds += cpuSeconds(server) - cpuBefore;
    done = true;
    for (std::thread &t : threads) t.join();
    for (auto &l : latencies)
        sample.latenciesMs.insert(sample.latenciesMs.end(), l.begin(), l.end());
    sample.errors += errors;
}

Figures summarise(Sample &sample) {
    Figures f;
    f.errors = sample.errors;
    std::vector<double> &all = sample.latenciesMs;
    if (all.empty()) return f;
    std::sort(all.begin(), all.end());
    f.requestsPerSecond = all.size() / sample.seconds;
    f.serverCpuUs = 1e6 * sample.cpuSeconds / all.size();
    f.p50Ms = all[all.size() / 2];
    f.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

std::string base64Zeros(size_t bytes) {
    std::string text(4 * ((bytes + 2) / 3), 'A');
    if (bytes % 3 == 1) text.replace(text.size() - 2, 2, "==");
    if (bytes % 3 == 2) text.back() = '=';
    return text;
}

void usage(FILE *out) {
    std::fprintf(out,
                 "usage: tolvi-bench [--mode boot-counter|storage] [--clients N] [--seconds S]\n"
                 "                   [--rounds N] [--warmup S] [--board FILE]\n"
                 "Runs build/tolvi-svchost on the simulated board and a bare CivetWeb server,\n"
                 "and reports requests/s and latency of each, side by side: S seconds of\n"
                 "calls per server (default 5) in N alternating rounds (default 5), each\n"
                 "after a warm-up (default 0.3 s). The storage mode runs on a board whose\n"
                 "area 0 holds 262144 bytes in memory, unless --board names another.\n");
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tolvi-bench: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--mode")
            options.mode = value();
        else if (arg == "--clients")
            options.clients = std::atoi(value().c_str());
        else if (arg == "--seconds")
            options.seconds = std::atof(value().c_str());
        else if (arg == "--warmup")
            options.warmup = std::atof(value().c_str());
        else if (arg == "--rounds")
            options.rounds = std::atoi(value().c_str());
        else if (arg == "--board")
            options.board = value();
        else if (arg == "--help") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tolvi-bench: unknown argument %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if ((options.mode != "boot-counter" && options.mode != "storage") || options.clients < 1 ||
        options.rounds < 1 || options.seconds <= 0) {
        usage(stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    ServiceOptions serviceOptions;
    // Storage area 0 holds a whole transfer, in memory: the disk is not what
    // is measured.
    if (options.mode == "storage")
        serviceOptions.board = R"({"storage": {"folder": null, "areas": [{"size": 262144}]}})";
    if (!options.board.empty()) {
        std::ifstream in(options.board);
        if (!in) {
            std::fprintf(stderr, "tolvi-bench: cannot read %s\n", options.board.c_str());
            return 2;
        }
        serviceOptions.board.assign(std::istreambuf_iterator<char>(in), {});
    }
    ServiceProcess service;
    if (!service.start(serviceOptions)) {
        std::fprintf(stderr, "tolvi-bench: %s\n", service.failure.c_str());
        return 1;
    }
    const std::string auth = basicAuth(defaultPassword());

    std::vector<Workload> work;
    if (options.mode == "boot-counter") {
        work.push_back({"TolviGetBootCounter",
                        postRequest("/ws/tolvipost", formBody("TolviGetBootCounter", "[]"), auth),
                        ""});
    } else {
        std::string data = base64Zeros(kStorageLength);
        std::string length = std::to_string(kStorageLength);
        work.push_back(
            {"TolviStorageWrite",
             postRequest("/ws/tolvipost",
                         formBody("TolviStorageWrite",
                                  R"([{"i": "storageNr", "v": 0}, {"i": "offset", "v": 0}, )"
                                  R"({"i": "data", "v": ")" +
                                      data + R"("}, {"i": "dataLength", "v": )" + length + "}]"),
                         auth),
             R"({"ret": 0, "outs": []})"});
        work.push_back(
            {"TolviStorageRead",
             postRequest("/ws/tolvipost",
                         formBody("TolviStorageRead",
                                  R"([{"i": "storageNr", "v": 0}, {"i": "offset", "v": 0}, )"
                                  R"({"i": "dataLength", "v": )" +
                                      length + "}]"),
                         auth),
             R"({"ret": 0, "outs": [{"i": "data", "v": ")" + data + "\"}]}"});
    }

    // Check each call once, and take the service's reply bodies for the bare server.
    for (Workload &w : work) {
        HttpConnection conn = connectTo(service.plainPort, false);
        std::optional<HttpReply> reply;
        if (sendAll(conn, w.request)) reply = readReply(conn, 30000);
        if (!reply || (!w.expectedBody.empty() && reply->body != w.expectedBody)) {
            std::string got = reply ? reply->body.substr(0, 200) : "(no reply)";
            std::fprintf(stderr, "tolvi-bench: %s does not work through the service: %s\n",
                         w.name.c_str(), got.c_str());
            return 1;
        }
        w.expectedBody = reply->body;
        bareReplies.emplace_back("tolviCall=" + w.name + "&", bareReplyFor(reply->body));
    }

    int barePort = freePort();
    pid_t bare = fork();
    if (bare == 0) runBareServer(barePort);
    for (int tries = 0; tries < 200; ++tries) {
        if (connectTo(barePort, false).open()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::printf("%d kept-alive clients, plain HTTP, %.1f s per server in %d rounds\n",
                options.clients, options.seconds, options.rounds);
    std::printf("%-22s %-8s %12s %10s %10s %12s %8s\n", "call", "server", "requests/s", "p50 ms",
                "p99 ms", "server CPU us", "errors");
    int status = 0;
    for (size_t i = 0; i < work.size(); ++i) {
        // Rounds alternate between the servers, so a change in the machine's
        // load meets both alike.
        Sample bareSample, serviceSample;
        for (int round = 0; round < options.rounds; ++round) {
            run(barePort, bare, options, work[i], options.seconds / options.rounds, bareSample);
            run(service.plainPort, service.pid, options, work[i], options.seconds / options.rounds,
                serviceSample);
        }
        Figures bareFigures = summarise(bareSample);
        Figures serviceFigures = summarise(serviceSample);
        for (auto [label, f] :
             {std::pair{"bare", bareFigures}, std::pair{"service", serviceFigures}})
            std::printf("%-22s %-8s %12.0f %10.3f %10.3f %12.1f %8ld\n", work[i].name.c_str(),
                        label, f.requestsPerSecond, f.p50Ms, f.p99Ms, f.serverCpuUs, f.errors);
        double ratio = bareFigures.requestsPerSecond > 0
                           ? serviceFigures.requestsPerSecond / bareFigures.requestsPerSecond
                           : 0;
        std::printf("%-22s service/bare: %.0f%% of the requests/s\n", work[i].name.c_str(),
                    100 * ratio);
        if (serviceFigures.errors || bareFigures.errors) status = 1;
    }
    kill(bare, SIGTERM);
    waitpid(bare, nullptr, 0);
    service.stop();
    return status;
}
