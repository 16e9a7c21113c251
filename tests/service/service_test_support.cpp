/*
 * Gives the service's tests what they need to run tolvi-svchost as a child process and question it
 * over loopback sockets. A test fills a temporary folder with registry text, pages and a
 * certificate, starts the host there, waits until its ports accept, sends requests and reads the
 * parsed replies. Failures come back as an empty optional, false or an empty string, so the test
 * decides what they mean. Folders, sockets, the child and the redirected stderr are released by
 * destructors, also when an assertion leaves a test early.
 */
#include "service_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>

namespace tolvi::test {
namespace {

std::atomic<int> folderCount{0};

// Returns a connected descriptor that the caller must close, or -1. Close-on-exec keeps it out of
// a host started meanwhile.
int connectLocal(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Ten seconds each way: a server that neither answers nor closes ends the read loop in
    // exchange() instead of hanging the test.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Accepts -1 for "no connection". It must not be copied, since both copies would close the same
// descriptor.
struct Socket {
    int fd;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

SSL_CTX *clientContext() {
    // Built once, on first use; C++ makes this initialisation thread-safe, which parallel clients
    // need. Peer verification is off because the test certificate is self-signed.
    static SSL_CTX *context = [] {
        SSL_CTX *created = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(created, SSL_VERIFY_NONE, nullptr);
        return created;
    }();
    return context;
}

// "HTTP/1.1 200 OK\r\nA: b\r\n\r\nhi" gives status 200 and body "hi". The body is the raw rest of
// the bytes: chunked framing is not removed and Content-Length is not compared.
std::optional<Reply> parseReply(const std::string &bytes) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos || !bytes.starts_with("HTTP/1.")) return std::nullopt;
    Reply reply;
    // end + 2 keeps the last header's "\r\n", so a search for a header's line end succeeds for the
    // last one too.
    reply.head = bytes.substr(0, end + 2);
    reply.body = bytes.substr(end + 4);
    reply.status = std::atoi(bytes.c_str() + bytes.find(' ') + 1);
    return reply;
}

}  // namespace

TempFolder::TempFolder() {
    path =
        std::filesystem::temp_directory_path() /
        ("tolvi-service-test-" + std::to_string(::getpid()) + "-" + std::to_string(folderCount++));
    // A process id can come round again, and a killed run may have left its folder behind; the
    // test must start with an empty one.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

TempFolder::~TempFolder() {
    // The error_code overload does not throw on a file system error; an exception leaving a
    // destructor would end the test program.
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

void writeFile(const std::filesystem::path &file, const std::string &content) {
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of this
    // statement, so a host started next reads the whole content.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string registryText(const std::vector<std::string> &valueLines) {
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI]\r\n";
    for (const std::string &line : valueLines) text += line + "\r\n";
    return text;
}

std::string dwordLine(const std::string &name, std::uint32_t value) {
    char data[16];
    // Always eight hex digits: 8080 becomes dword:00001f90.
    std::snprintf(data, sizeof data, "%08x", value);
    return "\"" + name + "\"=dword:" + data;
}

std::string textLine(const std::string &name, const std::string &text) {
    std::string quoted;
    // windows\missing is written as windows\\missing. Only the text is escaped, not the name.
    for (char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return "\"" + name + "\"=\"" + quoted + "\"";
}

// The path goes to the shell in single quotes, so it must not contain one. The key is left
// unencrypted, so no passphrase is needed to load it.
void writeCertificate(const std::filesystem::path &file) {
    std::filesystem::create_directories(file.parent_path());
    const std::string key = file.string() + ".key", cert = file.string() + ".crt";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=localhost -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    // If openssl is missing or fails, `file` is not written.
    if (std::system(command.c_str()) != 0) return;
    writeFile(file, readFile(cert) + readFile(key));
    std::filesystem::remove(key);
    std::filesystem::remove(cert);
}

bool portAccepts(int port) {
    Socket socket{connectLocal(port)};
    return socket.fd >= 0;
}

// A timeout of 0 returns false without trying once, unlike waitExit(0).
bool waitForPort(int port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (portAccepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::optional<Reply> exchange(int port, bool tls, const std::string &requestText) {
    Socket socket{connectLocal(port)};
    if (socket.fd < 0) return std::nullopt;
    std::string received;
    if (tls) {
        std::unique_ptr<SSL, void (*)(SSL *)> ssl(SSL_new(clientContext()), SSL_free);
        // SSL_set_fd leaves the descriptor to its owner. `ssl` is declared after `socket`, so it
        // is freed first and the descriptor is closed last.
        SSL_set_fd(ssl.get(), socket.fd);
        if (SSL_connect(ssl.get()) != 1) {
            // OpenSSL's error queue belongs to the thread; entries left there could be taken for
            // the failure of a later call.
            ERR_clear_error();
            return std::nullopt;
        }
        if (SSL_write(ssl.get(), requestText.data(), static_cast<int>(requestText.size())) <= 0) {
            return std::nullopt;
        }
        char buffer[16384];
        for (int n; (n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        ERR_clear_error();
    } else {
        // MSG_NOSIGNAL turns a connection closed by the host into an error here; SIGPIPE would end
        // the test program.
        if (::send(socket.fd, requestText.data(), requestText.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(requestText.size())) {
            return std::nullopt;
        }
        char buffer[16384];
        for (ssize_t n; (n = ::recv(socket.fd, buffer, sizeof buffer, 0)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return parseReply(received);
}

std::optional<Reply> request(int port, bool tls, const std::string &target,
                             const std::string &headers, const std::string &method) {
    // "Connection: close" is what ends the read loop in exchange() without its timeout. The target
    // is sent unchanged, so "/../" and "%73" reach the server as written.
    return exchange(port, tls,
                    method + " " + target +
                        " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + headers + "\r\n");
}

StderrCapture::StderrCapture() {
    // Text buffered earlier still belongs to the real stderr. The destructor flushes before
    // switching back for the same reason, the other way round.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open((folder_.path / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

std::string StderrCapture::text() const {
    std::fflush(stderr);
    return readFile(folder_.path / "stderr");
}

bool HostProcess::start(const std::vector<std::string> &arguments, const std::filesystem::path &cwd,
                        const std::vector<std::string> &environment) {
    errorFile = logFolder_.path / "stderr";
    // Everything the child needs is made before the fork: it only calls
    // async-signal-safe functions.
    const std::string program = svchostPath().string();
    // The pointers refer to `program` and the caller's strings, which must stay alive until
    // execve.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view inherited = *entry;
        // An inherited variable that is also in `environment` is dropped, so the child does not
        // see two values. The "=" added below makes it match whole names only: TOLVI_SIM does not
        // displace TOLVI_SIM_BOARD=board.json.
        const std::string_view name = inherited.substr(0, inherited.find('='));
        bool replaced = false;
        for (const std::string &added : environment) {
            replaced = replaced || added.starts_with(std::string(name) + "=");
        }
        if (!replaced) envp.push_back(*entry);
    }
    for (const std::string &entry : environment) envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    // The copies made by dup2 lose close-on-exec, so the host keeps only descriptors 0 to 2 of
    // these.
    const int file = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    pid = ::fork();
    if (pid == 0) {
        ::dup2(file, STDERR_FILENO);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        // _exit skips the parent's exit handlers and buffered output, which fork copied. 126 means
        // the folder could not be entered, 127 that the program could not be run.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(file);
    ::close(nothing);
    // True says only that the fork worked; a program that could not be run shows up as exit status
    // 127.
    return pid > 0;
}

std::optional<int> HostProcess::waitExit(int timeoutMs) {
    if (pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Once reaped, the id may go to another process; -1 keeps stop() and the destructor
            // from signalling it.
            pid = -1;
            // Death by a signal is reported as in a shell: SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Tested after waitpid, so waitExit(0) looks exactly once and serves as an "is it still
        // running" check.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// None if no child is running or it outlasts waitExit's default time; in the latter case the
// destructor kills it.
std::optional<int> HostProcess::stop(int signal) {
    if (pid <= 0) return std::nullopt;
    ::kill(pid, signal);
    return waitExit();
}

std::string HostProcess::errorText() const {
    return readFile(errorFile);
}

// Killing and reaping here frees the ports for later tests and leaves no zombie. The log folder
// goes afterwards.
HostProcess::~HostProcess() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

std::filesystem::path svchostPath() {
    return TOLVI_SVCHOST;
}

// Matches do not overlap: "aa" occurs once in "aaa". `needle` must not be empty, because the
// search advances by its length.
int countOf(const std::string &text, const std::string &needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace tolvi::test
