// A running tolvi-svchost in a board root of its own: a fresh folder with a
// registry file choosing free ports, a self-signed TLS certificate and a
// simulated board.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "test_ports.h"

namespace tolvi::test {

struct ServiceOptions {
    std::string board = "{}";   // the board description (JSON)
    std::string registryExtra;  // further registry lines under the service's key
    // Tests make failed log-ins from one address on purpose; the lock-out
    // that would follow is only for the tests that ask for it.
    bool loginLockout = false;
    bool keepRoot = false;  // reuse the root of an earlier run (a restart)
};

struct ServiceProcess {
    std::filesystem::path root;
    int plainPort = 0;
    int tlsPort = 0;
    ReservedPort plainReservation, tlsReservation;  // held while this service may use them
    pid_t pid = -1;

    ServiceProcess() = default;
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;
    ~ServiceProcess();

    // Starts the host and waits until both ports answer; false (with the
    // reason in `failure`) when it does not come up.
    bool start(const ServiceOptions &options = {});
    // SIGTERM and wait; the exit status, or -1.
    int stop();
    // What the host wrote to standard error so far.
    std::string log() const;

    std::string failure;
};

// The password the service puts in force without a password file.
const char *defaultPassword();

// Where the host program is.
std::filesystem::path svchostPath();

}  // namespace tolvi::test
