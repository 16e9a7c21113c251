// Requests per second and latency of calls through the service, measured
// against a bare CivetWeb handler that answers every request with a fixed
// reply of the same size: the difference is what the service itself costs.
#include <civetweb.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "service_process.h"

namespace {

using namespace tolvi::test;
using Clock = std::chrono::steady_clock;

// Must not exceed the size of storage area 0 in the board that main writes, which is the same
// 262144 bytes: a write or read at offset 0 then covers the whole area.
constexpr size_t kStorageLength = 262144;

// The defaults hold for each option not given on the command line. main turns down fewer than 1
// client or round and a time of 0 or less; atoi gives 0 for text that is no number, so "--clients
// x" ends there too.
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
    // Goes into the replies file as one word and into the prefix that bareHandler looks for, so it
    // must hold no white space.
    std::string name;
    std::string request;
    std::string expectedBody;  // empty before the first check: any reply body
};

// Built by summarise from the successful calls; with none, every figure but the errors stays 0.
struct Figures {
    double requestsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double serverCpuUs = 0;  // server CPU time (user and system) per request
    long errors = 0;
};

// User and system CPU seconds that a process has used so far.
double cpuSeconds(pid_t pid) {
    // The kernel gives one line per process, in clock ticks. If the process is gone the text is
    // empty, no bracket is found and the result is 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name stands in brackets and may itself hold spaces and brackets, so counting
    // fields is only sound after the last closing one.
    size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string skip;
    // The text now starts at field 3, the state. Skipping 11 fields, 3 to 13, leaves fields 14 and
    // 15 next: the user and the system ticks.
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    // With 100 ticks per second, 200 user and 50 system ticks give 2.5 s.
    return (user + system) / sysconf(_SC_CLK_TCK);
}

// The bare server: drains the body and writes a fixed reply.
std::string bareReplyFor(const std::string &body) {
    std::string reply =
        "HTTP/1.1 200 OK\r\nCache: no-cache\r\nAccess-Control-Allow-Origin: * \r\n"
        "Access-Control-Allow-Methods: GET,POST \r\n"
        "Access-Control-Allow-Headers: Content-Type, Authorization, Accept \r\n"
        "Content-Type: application/x-javascript\r\n";
    // The length is what tells a client on a kept-alive connection where this reply ends and the
    // next begins.
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return reply;
}

// The bare server's reply to each call, by the start of its form body.
std::vector<std::pair<std::string, std::string>> bareReplies;

// Called by CivetWeb's worker threads at the same time. bareReplies is filled before the server
// starts and only read from then on, so it needs no lock.
int bareHandler(mg_connection *conn) {
    char buffer[16384];
    std::string start;
    // The body is read to its end although only its start matters: the bare server must bear the
    // cost of receiving it as well, and no rest may stay on the connection before the next
    // request.
    for (int n; (n = mg_read(conn, buffer, sizeof buffer)) > 0;)
        if (start.empty()) start.assign(buffer, std::min(n, 64));
    // A body that matches no prefix gets the first reply. front() needs a list that is not empty,
    // which readReplies makes sure of before the server starts.
    const std::string *reply = &bareReplies.front().second;
    for (const auto &[prefix, text] : bareReplies)
        if (start.starts_with(prefix)) reply = &text;
    mg_write(conn, reply->data(), reply->size());
    // A return value other than 0 tells CivetWeb that the request has been answered, so it does
    // not look for a file under the document root.
    return 200;
}

// The replies file between the benchmark and its bare server: per call a line
// "NAME LENGTH", then that many bytes of reply body.
void writeReplies(const std::string &path, const std::vector<Workload> &work) {
    // The length before each body lets it hold any bytes, line ends included. The stream closes on
    // return, so the file is complete before startBareServer forks.
    std::ofstream out(path, std::ios::binary);
    for (const Workload &w : work)
        out << w.name << ' ' << w.expectedBody.size() << '\n' << w.expectedBody;
}

// Fills bareReplies in the order of the file. An empty or unreadable file gives false, and so does
// one that ends inside a body.
bool readReplies(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string name;
    size_t length;
    // Reading the number stops before the line end, and get() takes just that one character. A
    // body that starts with white space therefore stays whole. At the end of the file the name
    // cannot be read and the loop ends.
    while (in >> name >> length && in.get() == '\n') {
        std::string body(length, '\0');
        if (!in.read(body.data(), static_cast<std::streamsize>(length))) return false;
        // The "&" closes the name, so that a call whose name is the start of another's does not
        // match the longer one.
        bareReplies.emplace_back("tolviCall=" + name + "&", bareReplyFor(body));
    }
    return !bareReplies.empty();
}

// The bare server, a process of its own so that none of the benchmark's memory
// counts as its: the service's web server options on a plain and a TLS port,
// with the OpenSSL compatibility libraries that the service loads too.
[[noreturn]] void runBareServer(char **args) {
    // The order is that of the arguments startBareServer passes to execl after "--bare-server".
    const std::string plain = args[0], tls = args[1], certificate = args[2], documentRoot = args[3],
                      replies = args[4];
    // libcrypto goes first and RTLD_GLOBAL opens its symbols to libraries loaded later, libssl
    // among them. A library that fails to load is only reported; whether the server can run
    // without it shows at mg_start.
    for (const char *name : {"libcrypto.so", "libssl.so"}) {
        std::filesystem::path library = svchostPath().parent_path() / name;
        if (!dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL))
            std::fprintf(stderr, "tolvi-bench: %s\n", dlerror());
    }
    if (!readReplies(replies)) {
        std::fprintf(stderr, "tolvi-bench: no replies in %s\n", replies.c_str());
        _exit(1);
    }
    // CivetWeb takes a list of ports in which a trailing "s" marks TLS: ports 5001 and 5002 become
    // "5001,5002s".
    std::string ports = plain + "," + tls + "s";
    // Names and values in turn, ended by the null pointer. The strings behind ports, certificate
    // and documentRoot must live until mg_start has read them.
    const char *options[] = {"document_root",
                             documentRoot.c_str(),
                             "enable_keep_alive",
                             "yes",
                             "listening_ports",
                             ports.c_str(),
                             "num_threads",
                             "24",
                             "ssl_certificate",
                             certificate.c_str(),
                             "index_files",
                             "index.html,index.htm,index.cgi",
                             "static_file_cache_control",
                             "no-cache",
                             nullptr};
    // Zeroed, so that every callback except begin_request is unset.
    mg_callbacks callbacks{};
    callbacks.begin_request = bareHandler;
    mg_context *context = mg_start(&callbacks, nullptr, options);
    if (!context) {
        std::fprintf(stderr, "tolvi-bench: the bare server did not start on %s\n", ports.c_str());
        _exit(1);
    }
    // The server's own threads do the work while this one sleeps. SIGTERM from stopBareServer has
    // its default action here and ends the process during the pause.
    pause();
    _exit(0);
}

// A pid of -1 says that no server is running; main checks it before using the ports.
struct BareServer {
    pid_t pid = -1;
    int plainPort = 0;
    int tlsPort = 0;
};

// Runs this program again as the bare server and waits until both ports answer.
BareServer startBareServer(const ServiceProcess &service, const std::vector<Workload> &work) {
    BareServer bare;
    // The replies, the certificate and the document root all lie under the service's root, so the
    // service must have been started before and its root must still exist.
    const std::string replies = (service.root / "bare-replies").string();
    writeReplies(replies, work);
    bare.plainPort = freePort();
    bare.tlsPort = freePort();
    std::string plain = std::to_string(bare.plainPort), tls = std::to_string(bare.tlsPort);
    std::string certificate = (service.root / "cert.pem").string();
    std::string documentRoot = (service.root / "webui").string();
    // All argument strings are built before the fork, which leaves the child nothing to do but
    // exec or exit.
    bare.pid = fork();
    if (bare.pid == 0) {
        // This link leads to the running program itself, however it was called. With the name and
        // the flag these are seven arguments, the count by which main recognises the bare server.
        // The closing null needs the cast because execl takes variable arguments and reads a char
        // pointer there.
        execl("/proc/self/exe", "tolvi-bench", "--bare-server", plain.c_str(), tls.c_str(),
              certificate.c_str(), documentRoot.c_str(), replies.c_str(),
              static_cast<char *>(nullptr));
        // Reached only if the exec failed. The parent learns of it by the ports staying closed
        // until its tries run out.
        _exit(127);
    }
    // Up to 500 tries with 10 ms between them, so at least 5 s before giving up. The TLS port is
    // tried without TLS as well: an accepted connection is enough to show that it listens.
    for (int tries = 0; tries < 500; ++tries) {
        if (connectTo(bare.plainPort, false).open() && connectTo(bare.tlsPort, false).open())
            return bare;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends a child that is running but did not open both ports, and collects it so that no zombie
    // is left.
    kill(bare.pid, SIGKILL);
    waitpid(bare.pid, nullptr, 0);
    bare.pid = -1;
    return bare;
}

// Needs the pid of a started server. kill with -1 would signal every process the user may signal,
// which is why main returns early when the start failed.
void stopBareServer(BareServer &bare) {
    kill(bare.pid, SIGTERM);
    waitpid(bare.pid, nullptr, 0);
}

// What the runs against one server gathered.
struct Sample {
    // run appends to these values and never clears them, so one sample gathers all rounds of a
    // call on one server. A new call needs a new sample.
    std::vector<double> latenciesMs;
    double seconds = 0;
    double cpuSeconds = 0;
    long errors = 0;
};

// One client on a kept-alive connection until `done`: the calls of `work` in
// turn, each reply checked. `record` takes each call's latency in ms, or a
// negative one for a failed call (after which the connection is made anew).
template <typename Record>
void callUntil(int port, bool tls, std::span<const Workload> work, const std::atomic<bool> &done,
               Record record) {
    // `work` must not be empty, since the index is taken modulo its size. With two calls it goes
    // 0, 1, 0, 1. `done` is looked at only between calls, so a call under way is finished and
    // recorded first.
    HttpConnection conn = connectTo(port, tls);
    for (size_t i = 0; !done; i = (i + 1) % work.size()) {
        // Connecting again comes before the clock starts, so its cost is not part of a call's
        // latency.
        if (!conn.open()) conn = connectTo(port, tls);
        auto start = Clock::now();
        std::optional<HttpReply> reply;
        if (sendAll(conn, work[i].request)) reply = readReply(conn, 30000);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The whole body is compared, so a reply of the right size with other content counts as
        // failed.
        bool ok = reply && reply->status == 200 && reply->body == work[i].expectedBody;
        record(ok ? ms : -1);
        // After a failure part of a reply may still be on its way. On the same connection it would
        // be taken for the answer to the next call.
        if (!ok) conn = HttpConnection();
    }
}

// One run: the clients call for `warmup` seconds, then for `seconds` measured.
void run(int port, pid_t server, const Options &options, const Workload &work, double seconds,
         Sample &sample) {
    // The clients call all the time; this flag alone decides what is recorded. A call begun in the
    // warm-up counts if it ends inside the measured window.
    std::atomic<bool> measuring{false};
    std::atomic<bool> done{false};
    // One list per client, all made before the first thread starts. Each thread appends to its
    // own, which needs no lock and does not disturb the latencies.
    std::vector<std::vector<double>> latencies(options.clients);
    std::atomic<long> errors{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < options.clients; ++c) {
        // The client number is captured by value because the loop goes on changing it; the rest is
        // captured by reference and lives until the threads are joined below.
        threads.emplace_back([&, c] {
            callUntil(port, false, {&work, 1}, done, [&](double ms) {
                if (!measuring) return;
                if (ms < 0)
                    errors++;
                else
                    latencies[c].push_back(ms);
            });
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
    // The CPU time is read just outside the window at both ends, so warm-up calls are left out,
    // and so is the closing of connections after `done`.
    double cpuBefore = cpuSeconds(server);
    auto start = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    measuring = false;
    // The time that really passed is added, not the time asked for, as a sleep can last longer.
    sample.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    sample.cpuSeconds += cpuSeconds(server) - cpuBefore;
    done = true;
    // The lists and the error count may be read only when no thread writes them any more.
    for (std::thread &t : threads) t.join();
    for (auto &l : latencies)
        sample.latenciesMs.insert(sample.latenciesMs.end(), l.begin(), l.end());
    sample.errors += errors;
}

// Sorts the sample's latencies in place. Failed calls are not among them and so count in no rate
// or percentile.
Figures summarise(Sample &sample) {
    Figures f;
    f.errors = sample.errors;
    std::vector<double> &all = sample.latenciesMs;
    if (all.empty()) return f;
    std::sort(all.begin(), all.end());
    f.requestsPerSecond = all.size() / sample.seconds;
    // CPU seconds to microseconds per call: 2.5 s over 50000 calls are 50 us. The CPU time spent
    // on failed calls is in the sum as well.
    f.serverCpuUs = 1e6 * sample.cpuSeconds / all.size();
    // With an even count this is the upper of the two middle values: of 4 latencies the one at
    // index 2.
    f.p50Ms = all[all.size() / 2];
    // Of 200 latencies this takes index 198, the second highest; of a single one it takes index 0.
    f.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

// ---- memory ------------------------------------------------------------------

// Resident memory of a process from /proc/PID/status, in KiB.
struct Resident {
    long rss = 0;   // VmRSS
    long peak = 0;  // VmHWM: the most it ever held
    long anon = 0;  // RssAnon: heap, stacks and other private memory
    long file = 0;  // RssFile: program and library pages
};

// Each line is read as a word and a number, such as "VmRSS:" and 5120. Lines with text in second
// place give 0 but match none of the four keys. A process that is gone leaves every field 0.
Resident residentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    Resident r;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        long kib = 0;
        fields >> key >> kib;
        if (key == "VmRSS:") r.rss = kib;
        if (key == "VmHWM:") r.peak = kib;
        if (key == "RssAnon:") r.anon = kib;
        if (key == "RssFile:") r.file = kib;
    }
    return r;
}

// Three readings of one process at different times. The call and error counts include the two
// calls made before the idle reading.
struct MemoryFigures {
    Resident idle, peak, after;
    long calls = 0, errors = 0;
};

// Idle after one small call on each port; the peak of `clients` kept-alive
// clients (every other one over TLS) doing the burst calls in turn for
// `seconds`; and what is still held `seconds` after they have closed.
MemoryFigures measureMemory(int plainPort, int tlsPort, pid_t pid, const Workload &small,
                            std::span<const Workload> burst, const Options &options) {
    MemoryFigures f;
    std::atomic<long> calls{0}, errors{0};
    for (bool tls : {false, true}) {
        std::atomic<bool> done{false};
        callUntil(tls ? tlsPort : plainPort, tls, {&small, 1}, done, [&](double ms) {
            (ms < 0 ? errors : calls)++;
            // Set by the record function itself, so callUntil ends after one call on each port,
            // whether or not it succeeded.
            done = true;
        });
    }
    // The server notices the closed connections.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    f.idle = residentOf(pid);

    // A new flag for the burst: the one in the loop above was already set by its call.
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < options.clients; ++c)
        threads.emplace_back([&, c] {
            // Even clients use the plain port and odd ones TLS, so 24 clients make 12 of each,
            // while a single client never uses TLS.
            callUntil(c % 2 ? tlsPort : plainPort, c % 2 == 1, burst, done,
                      [&](double ms) { (ms < 0 ? errors : calls)++; });
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    done = true;
    for (std::thread &t : threads) t.join();
    // The kernel keeps the highest value in VmHWM, so the peak can be read after the burst. VmRSS,
    // anon and file in this reading are those of the moment after the clients ended.
    f.peak = residentOf(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    f.after = residentOf(pid);
    f.calls = calls;
    f.errors = errors;
    return f;
}

double mib(long kib) {
    return kib / 1024.0;
}

void printMemory(const MemoryFigures &bare, const MemoryFigures &service, const Options &options) {
    std::printf(
        "resident memory (VmRSS, MiB): idle after one call on each port; peak (VmHWM) of\n"
        "%d kept-alive clients, every other one over TLS, doing whole %zu-byte\n"
        "TolviStorageWrite and TolviStorageRead calls for %.1f s; %.1f s after they closed.\n"
        "The peak row's anon + file are those at the end of the burst\n",
        options.clients, kStorageLength, options.seconds, options.seconds);
    std::printf("%-22s %8s %8s %8s   %-14s %s\n", "", "bare", "service", "-bare", "bare anon+file",
                "service anon+file");
    // The third figure is service minus bare; the differences are taken in KiB and only then
    // turned into MiB.
    auto row = [](const char *label, long bareKiB, long serviceKiB, const Resident &b,
                  const Resident &s) {
        std::printf("%-22s %8.1f %8.1f %8.1f   %5.1f + %-6.1f %5.1f + %.1f\n", label, mib(bareKiB),
                    mib(serviceKiB), mib(serviceKiB - bareKiB), mib(b.anon), mib(b.file),
                    mib(s.anon), mib(s.file));
    };
    row("idle", bare.idle.rss, service.idle.rss, bare.idle, service.idle);
    // This row alone shows the high-water mark; the idle and later rows show what was resident at
    // the reading.
    row("peak", bare.peak.peak, service.peak.peak, bare.peak, service.peak);
    row("after the burst", bare.after.rss, service.after.rss, bare.after, service.after);
    std::printf("%-22s %8ld %8ld\n", "calls", bare.calls, service.calls);
    std::printf("%-22s %8ld %8ld\n", "errors", bare.errors, service.errors);
    // Only prints the verdict; the exit status depends on failed calls alone. The comparison uses
    // the unrounded value.
    auto target = [](const char *what, double got, double bound) {
        std::printf("  %-34s %6.1f MiB   target at most %.0f: %s\n", what, got, bound,
                    got <= bound ? "met" : "MISSED");
    };
    std::printf("service:\n");
    target("idle above the bare server", mib(service.idle.rss - bare.idle.rss), 2);
    // Measured against the service's own idle figure, not against the bare server as in the line
    // before.
    target("peak above idle", mib(service.peak.peak - service.idle.rss), 24);
    target("after the burst above idle", mib(service.after.rss - service.idle.rss), 4);
}

// Three zero bytes encode to "AAAA", and "=" fills up an incomplete last group: 1 byte gives
// "AA==", 2 bytes give "AAA=". The 262144 bytes of a transfer leave a remainder of 1 and become
// 349528 characters that end in "==".
std::string base64Zeros(size_t bytes) {
    std::string text(4 * ((bytes + 2) / 3), 'A');
    if (bytes % 3 == 1) text.replace(text.size() - 2, 2, "==");
    if (bytes % 3 == 2) text.back() = '=';
    return text;
}

void usage(FILE *out) {
    std::fprintf(out,
                 "usage: tolvi-bench [--mode boot-counter|storage|memory] [--clients N]\n"
                 "                   [--seconds S] [--rounds N] [--warmup S] [--board FILE]\n"
                 "Runs build/tolvi-svchost on the simulated board and a bare CivetWeb server\n"
                 "with the service's web server options, and reports requests/s and latency\n"
                 "of each, side by side: S seconds of calls per server (default 5) in N\n"
                 "alternating rounds (default 5), each after a warm-up (default 0.3 s). The\n"
                 "storage and memory modes run on a board whose area 0 holds 262144 bytes in\n"
                 "memory, unless --board names another. The memory mode reports resident\n"
                 "memory instead: idle, the peak of N clients doing whole storage writes and\n"
                 "reads over plain HTTP and TLS for S seconds, and S seconds after them.\n");
}

// The calls of a mode, each with the reply it must get (none yet: any).
std::vector<Workload> workloadsOf(const std::string &mode, const std::string &auth) {
    auto request = [&](const char *name, const std::string &data) {
        return postRequest("/ws/tolvipost", formBody(name, data), auth);
    };
    if (mode == "boot-counter")
        return {{"TolviGetBootCounter", request("TolviGetBootCounter", "[]"), ""}};
    std::string data = base64Zeros(kStorageLength);
    std::string length = std::to_string(kStorageLength);
    // The order counts. The write goes first so that the read finds the zeros it expects, and
    // runMemory takes the first two calls as its burst and the third as the small one.
    std::vector<Workload> work{
        {"TolviStorageWrite",
         request("TolviStorageWrite", R"([{"i": "storageNr", "v": 0}, {"i": "offset", "v": 0}, )"
                                      R"({"i": "data", "v": ")" +
                                          data + R"("}, {"i": "dataLength", "v": )" + length +
                                          "}]"),
         R"({"ret": 0, "outs": []})"},
        {"TolviStorageRead",
         request("TolviStorageRead", R"([{"i": "storageNr", "v": 0}, {"i": "offset", "v": 0}, )"
                                     R"({"i": "dataLength", "v": )" +
                                         length + "}]"),
         R"({"ret": 0, "outs": [{"i": "data", "v": ")" + data + "\"}]}"},
    };
    // The memory mode's one small call on each port before the idle figure.
    if (mode == "memory")
        work.push_back({"TolviGetStorageCount", request("TolviGetStorageCount", "[]"), ""});
    return work;
}

int runThroughput(const Options &options, const ServiceProcess &service, const BareServer &bare,
                  const std::vector<Workload> &work) {
    std::printf("%d kept-alive clients, plain HTTP, %.1f s per server in %d rounds\n",
                options.clients, options.seconds, options.rounds);
    std::printf("%-22s %-8s %12s %10s %10s %12s %8s\n", "call", "server", "requests/s", "p50 ms",
                "p99 ms", "server CPU us", "errors");
    int status = 0;
    for (const Workload &w : work) {
        // Rounds alternate between the servers, so a change in the machine's
        // load meets both alike.
        Sample bareSample, serviceSample;
        // The time is shared out among the rounds: 5 s in 5 rounds are 1 s per server and round.
        // With 0.3 s of warm-up before each run, one call then takes about 13 s for both servers.
        for (int round = 0; round < options.rounds; ++round) {
            run(bare.plainPort, bare.pid, options, w, options.seconds / options.rounds, bareSample);
            run(service.plainPort, service.pid, options, w, options.seconds / options.rounds,
                serviceSample);
        }
        Figures bareFigures = summarise(bareSample);
        Figures serviceFigures = summarise(serviceSample);
        for (auto [label, f] :
             {std::pair{"bare", bareFigures}, std::pair{"service", serviceFigures}})
            std::printf("%-22s %-8s %12.0f %10.3f %10.3f %12.1f %8ld\n", w.name.c_str(), label,
                        f.requestsPerSecond, f.p50Ms, f.p99Ms, f.serverCpuUs, f.errors);
        // Without one successful bare call there is nothing to divide by, and the ratio is shown
        // as 0.
        double ratio = bareFigures.requestsPerSecond > 0
                           ? serviceFigures.requestsPerSecond / bareFigures.requestsPerSecond
                           : 0;
        std::printf("%-22s service/bare: %.0f%% of the requests/s\n", w.name.c_str(), 100 * ratio);
        if (serviceFigures.errors || bareFigures.errors) status = 1;
    }
    return status;
}

int runMemory(const Options &options, const ServiceProcess &service, const BareServer &bare,
              const std::vector<Workload> &work) {
    // Relies on the list workloadsOf makes for the memory mode: write, read, then the small call
    // at index 2.
    std::span<const Workload> burst(work.data(), 2);
    // The bare server is measured to its end first, so the two bursts do not compete for the
    // processor.
    MemoryFigures bareFigures =
        measureMemory(bare.plainPort, bare.tlsPort, bare.pid, work[2], burst, options);
    MemoryFigures serviceFigures =
        measureMemory(service.plainPort, service.tlsPort, service.pid, work[2], burst, options);
    printMemory(bareFigures, serviceFigures, options);
    return bareFigures.errors || serviceFigures.errors ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Must come before the options are parsed, which would turn the flag down as unknown. The call
    // does not return.
    if (argc == 7 && std::strcmp(argv[1], "--bare-server") == 0) runBareServer(argv + 2);
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves the loop's own index on, so the value is not read as an option next. A missing
        // value ends the program with status 2, as other wrong usage does.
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
    bool knownMode =
        options.mode == "boot-counter" || options.mode == "storage" || options.mode == "memory";
    if (!knownMode || options.clients < 1 || options.rounds < 1 || options.seconds <= 0) {
        usage(stderr);
        return 2;
    }
    // A write to a connection the server has closed then fails as an ordinary error and counts as
    // a failed call, instead of ending the benchmark. The setting outlasts fork and exec, so the
    // bare server starts with it too.
    signal(SIGPIPE, SIG_IGN);

    ServiceOptions serviceOptions;
    // Storage area 0 holds a whole transfer, in memory: the disk is not what
    // is measured.
    if (options.mode != "boot-counter")
        serviceOptions.board = R"({"storage": {"folder": null, "areas": [{"size": 262144}]}})";
    // A named board replaces the built-in one in every mode. For storage and memory its area 0
    // must then take a transfer of 262144 bytes.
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

    // Check each call once, and take the service's reply bodies for the bare server.
    std::vector<Workload> work = workloadsOf(options.mode, basicAuth(defaultPassword()));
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
        // From here on each call has an exact body to match: the bare server sends it, and
        // callUntil compares the replies of both servers with it.
        w.expectedBody = reply->body;
    }
    if (options.mode == "memory") {
        // The service's idle figure is that of a fresh start, as the bare server's.
        service.stop();
        ServiceOptions again = serviceOptions;
        again.keepRoot = true;
        if (!service.start(again)) {
            std::fprintf(stderr, "tolvi-bench: %s\n", service.failure.c_str());
            return 1;
        }
    }

    // Comes after the check above because the bare server's replies are the bodies learned there.
    BareServer bare = startBareServer(service, work);
    if (bare.pid < 0) {
        std::fprintf(stderr, "tolvi-bench: the bare server did not come up\n");
        return 1;
    }
    int status = options.mode == "memory" ? runMemory(options, service, bare, work)
                                          : runThroughput(options, service, bare, work);
    stopBareServer(bare);
    service.stop();
    return status;
}
