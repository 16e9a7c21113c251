/*
 * Picks a random TCP port outside the kernel's ephemeral range, locks a file named after it, then
 * tests the port with a trial bind. The lock comes first, so two cooperating processes cannot both
 * test and take one port. The open descriptor is the reservation: ReservedPort carries it, moves
 * hand it over, and closing it releases the lock. freePort parks its reservations in a static
 * list.
 */
#include "test_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tolvi::test {
namespace {

constexpr const char *kLockFolder = "/tmp/tolvi-test-ports";

struct PortRange {
    int low;
    int high;
};

// Below the ephemeral range when there is room, else above it.
PortRange reservablePorts() {
    int low = 32768, high = 60999;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &low, &high) != 2) low = 32768, high = 60999;
        std::fclose(f);
    }
    // With the usual 32768 as the lower end, 31743 ports lie between, so the range is 16768 to
    // 32767.
    if (low - 1 - 1024 >= 2000) return {std::max(1024, low - 16000), low - 1};
    if (65535 - (high + 1) >= 2000) return {high + 1, 65535};
    return {1024, 65535};
}

// The service listens on every address: the port must be free on all of them.
bool bindable(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as the web server binds
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

int lockPort(int port) {
    std::string path = std::string(kLockFolder) + "/" + std::to_string(port);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    fchmod(fd, 0666);  // whoever runs tests next may be another user
    // Without waiting, a port locked elsewhere fails at once and reservePort draws another.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ReservedPort::ReservedPort(ReservedPort &&other) noexcept
    : port(std::exchange(other.port, 0)), lockFd(std::exchange(other.lockFd, -1)) {}

ReservedPort &ReservedPort::operator=(ReservedPort &&other) noexcept {
    if (this != &other) {
        // The old reservation ends here; the self check keeps an object from closing the lock it
        // is about to keep.
        if (lockFd >= 0) close(lockFd);
        port = std::exchange(other.port, 0);
        lockFd = std::exchange(other.lockFd, -1);
    }
    return *this;
}

ReservedPort::~ReservedPort() {
    if (lockFd >= 0) close(lockFd);
}

ReservedPort reservePort() {
    mkdir(kLockFolder, 01777);
    // The umask trims the mode given to mkdir, so it is set again; this fails harmlessly when
    // another user owns the folder.
    chmod(kLockFolder, 01777);
    PortRange range = reservablePorts();
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(range.low, range.high);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        int port = pick(random);
        int fd = lockPort(port);
        if (fd < 0) continue;
        if (!bindable(port)) {
            close(fd);
            continue;
        }
        ReservedPort reserved;
        reserved.port = port;
        reserved.lockFd = fd;
        return reserved;
    }
    return {};
}

int freePort() {
    static std::mutex lock;
    static std::vector<ReservedPort> held;
    ReservedPort reserved = reservePort();
    int port = reserved.port;
    // reservePort uses only locals, so the mutex need cover just the shared list.
    std::lock_guard<std::mutex> guard(lock);
    held.push_back(std::move(reserved));
    return port;
}

}  // namespace tolvi::test
