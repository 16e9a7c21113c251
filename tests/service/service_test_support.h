// What the service's tests share: temporary board roots, registry files,
// certificates, a small HTTP(S) client and tolvi-svchost as a child process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_ports.h"

namespace tolvi::test {

// A fresh folder, removed with everything in it when it goes.
struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
};

void writeFile(const std::filesystem::path &file, const std::string &content);
std::string readFile(const std::filesystem::path &file);

// A registry file with the service's key holding `valueLines`.
std::string registryText(const std::vector<std::string> &valueLines);
std::string dwordLine(const std::string &name, std::uint32_t value);
std::string textLine(const std::string &name, const std::string &text);  // escapes \ and "

// A self-signed certificate and its private key, in one PEM file.
void writeCertificate(const std::filesystem::path &file);

bool portAccepts(int port);
bool waitForPort(int port, int timeoutMs = 10000);

struct Reply {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;
};

// Sends `request` on a new connection to 127.0.0.1 (TLS when asked, the
// certificate unchecked) and reads until the server closes; none when the
// connection or the handshake fails.
std::optional<Reply> exchange(int port, bool tls, const std::string &request);

// A GET (or `method`) of `target` with "Connection: close" and `headers`
// (each ending in "\r\n").
std::optional<Reply> request(int port, bool tls, const std::string &target,
                             const std::string &headers = "", const std::string &method = "GET");

// Standard error of this process, redirected to a file while it lives.
struct StderrCapture {
    StderrCapture();
    ~StderrCapture();
    std::string text() const;

    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

  private:
    TempFolder folder_;
    int saved_ = -1;
};

// tolvi-svchost as a child process, its standard error kept in a file.
struct HostProcess {
    pid_t pid = -1;
    std::filesystem::path errorFile;

    // Runs the host with `arguments` in the folder `cwd`, with `environment`
    // ("NAME=value") added.
    bool start(const std::vector<std::string> &arguments, const std::filesystem::path &cwd,
               const std::vector<std::string> &environment = {});
    // The exit status once the host has ended, within the time; none otherwise.
    std::optional<int> waitExit(int timeoutMs = 10000);
    // Sends `signal` and waits for the exit status.
    std::optional<int> stop(int signal = 15);
    std::string errorText() const;

    HostProcess() = default;
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

  private:
    TempFolder logFolder_;
};

std::filesystem::path svchostPath();

// How often `needle` occurs in `text`.
int countOf(const std::string &text, const std::string &needle);

}  // namespace tolvi::test
