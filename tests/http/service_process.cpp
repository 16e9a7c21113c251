/*
 * Runs the service host as a child process for the HTTP tests. start() prepares a root folder,
 * reserves two ports, writes them into a registry file, then forks, executes the host and polls
 * until both ports accept. The child's standard error goes to host.log in the root, which log()
 * reads back for the failure text. A pid above zero marks a child still to be reaped: stop() ends
 * it with SIGTERM and leaves the root for a restart, while the destructor kills it and deletes the
 * folder.
 */
#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvi::test {
namespace fs = std::filesystem;
namespace {

// A completed TCP connect on loopback is the whole probe: nothing is sent, so the TLS port passes
// without a handshake.
bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// One certificate for every root of the run, made once with the openssl tool.
const std::string &certificatePem() {
    // The static's initialiser runs once, even with several threads calling. A failure is kept
    // too, as an empty string, so later calls do not try again.
    static std::string pem = [] {
        char folder[] = "/tmp/tolvi-cert-XXXXXX";
        if (!mkdtemp(folder)) return std::string();
        std::string dir = folder;
        std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
            "-nodes -days 2 -subj /CN=localhost -keyout '" +
            dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
        std::string text;
        if (std::system(command.c_str()) == 0) {
            std::stringstream both;
            // Certificate and key end up in one PEM text, so the root needs a single cert.pem.
            both << std::ifstream(dir + "/cert.pem").rdbuf()
                 << std::ifstream(dir + "/key.pem").rdbuf();
            text = both.str();
        }
        fs::remove_all(dir);
        return text;
    }();
    return pem;
}

void writeFile(const fs::path &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

const char *defaultPassword() {
    return TOLVI_DEFAULT_PASSWORD;
}

fs::path svchostPath() {
    return TOLVI_SVCHOST;
}

ServiceProcess::~ServiceProcess() {
    // A graceful stop is what stop() is for; here only the speed counts.
    if (pid > 0) {
        kill(pid, SIGKILL);
        // Reaped before the folder goes, so the host can no longer write into it during the
        // removal.
        waitpid(pid, nullptr, 0);
    }
    if (!root.empty()) fs::remove_all(root);
}

bool ServiceProcess::start(const ServiceOptions &options) {
    // keepRoot counts only once a root exists. A kept root retains its certificate, its host.log
    // and whatever the host stored there, while tolvi.reg and board.json are rewritten on every
    // start.
    if (root.empty() || !options.keepRoot) {
        if (!root.empty()) fs::remove_all(root);
        char folder[] = "/tmp/tolvi-http-XXXXXX";
        if (!mkdtemp(folder)) {
            failure = "no temporary folder";
            return false;
        }
        root = folder;
        fs::create_directories(root / "Windows");
        fs::create_directories(root / "webui");
        writeFile(root / "webui" / "index.html", "<html>TOLVI</html>\n");
        if (certificatePem().empty()) {
            failure = "the openssl tool could not make a certificate";
            return false;
        }
        writeFile(root / "cert.pem", certificatePem());
    }
    // Ports reserved afresh at every start: a restart must not wait for the old ones.
    plainReservation = reservePort();
    tlsReservation = reservePort();
    plainPort = plainReservation.port;
    tlsPort = tlsReservation.port;
    char ports[160];
    // A dword takes eight hexadecimal digits: port 8080 becomes 00001f90.
    std::snprintf(ports, sizeof ports,
                  "\"UseNotSecured\"=dword:00000001\n\"ServerPort\"=dword:%08x\n"
                  "\"ServerSecurePort\"=dword:%08x\n",
                  plainPort, tlsPort);
    writeFile(root / "tolvi.reg",
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI]\n" +
                  std::string(ports) +
                  "\"WebUIPath\"=\"webui\"\n"
                  "\"CertPath\"=\"cert.pem\"\n" +
                  (options.loginLockout ? "" : "\"LoginLockout\"=dword:00000000\n") +
                  options.registryExtra);
    writeFile(root / "board.json", options.board);

    pid = fork();
    if (pid < 0) {
        failure = "fork failed";
        return false;
    }
    if (pid == 0) {
        // Appending keeps the output of earlier runs in a kept root, so log() after a restart
        // returns both.
        int log = open((root / "host.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(log, 2);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        setenv("TOLVI_SIM_BOARD", "board.json", 1);
        unsetenv("TOLVI_SIM_TRACE");
        std::string host = svchostPath().string();
        std::string rootText = root.string();
        std::string registry = (root / "tolvi.reg").string();
        execl(host.c_str(), host.c_str(), "--root", rootText.c_str(), "--registry",
              registry.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, whose waiting loop then sees the exit.
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        // Looking for an exit first reports a dead host at once instead of after 20 seconds. The
        // child is reaped here, so pid is reset to keep stop() and the destructor from signalling
        // a number that may be reused.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            failure = "the host exited: " + log();
            return false;
        }
        if (accepts(plainPort) && accepts(tlsPort)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure = "the host did not listen in time: " + log();
    stop();
    return false;
}

int ServiceProcess::stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Zero means the child is still running. After ten seconds SIGKILL ends it, and a death by
    // signal makes the return value -1 instead of an exit code.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServiceProcess::log() const {
    std::stringstream text;
    text << std::ifstream(root / "host.log").rdbuf();
    return text.str();
}

}  // namespace tolvi::test
