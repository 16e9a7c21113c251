// The watchdog: /dev/watchdog, the kernel's first watchdog device, through its
// ioctls. Opening the node starts the watchdog, so the library opens it only
// in TolviWatchdogEnable, or to take over one that already runs, and keeps it
// open while it runs; it disables it with WDIOS_DISABLECARD, or the magic
// close ('V') where the driver knows no options. A watchdog that cannot be
// stopped (nowayout) stays armed and open, so that it can still be triggered.
#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device_node.h"

namespace tlx {
namespace {

const char *const kNode = "/dev/watchdog";
const char *const kSysfs = "/sys/class/watchdog/watchdog0/";

struct WatchdogState {
    Fd fd;  // open while the watchdog runs
} state;

void init(json_t *, BoardErrors &) {}

// A watchdog still running when the library lets go is closed without the
// magic character: the kernel keeps it running and the board resets unless
// someone triggers it, which is what a watchdog is for.
void release() {
    if (!state.fd) return;
    warn(std::string(kNode) + ": released while running; it will reset the board");
    // Any other byte takes back a magic character written before (the kernel
    // remembers it), so that the close leaves the watchdog running.
    (void)!write(state.fd.fd, "\n", 1);
    state.fd.reset();
}

uint32_t present() {
    return exists(kNode) ? OK : NO_DEVICE;
}

uint32_t maxTimeout(int32_t &seconds) {
    if (uint32_t status = present()) return status;
    int64_t value;
    if (uint32_t status = readInt(std::string(kSysfs) + "max_timeout", value)) {
        warn(std::string(kNode) + ": the kernel does not show its longest time-out (" + kSysfs +
             "max_timeout)");
        return status;
    }
    seconds = static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
    return OK;
}

uint32_t failed(const char *what, int error) {
    warn(std::string(kNode) + ": " + what + ": " + std::strerror(error));
    return statusOfErrno(error);
}

// Stops the watchdog; false when the kernel keeps it running (nowayout).
bool stop() {
    int options = WDIOS_DISABLECARD;
    if (ioctl(state.fd.fd, WDIOC_SETOPTIONS, &options) < 0) {
        if (errno == EBUSY) return false;
        // A driver that knows no options stops at a close after the magic character.
        (void)!write(state.fd.fd, "V", 1);
    }
    state.fd.reset();
    return true;
}

uint32_t enable(int32_t timeout) {
    int32_t longest;
    if (uint32_t status = maxTimeout(longest)) return status;
    if (timeout < 1 || timeout > longest) return BAD_VALUE;
    bool opened = false;
    if (!state.fd) {
        if (uint32_t status = openNode(kNode, O_WRONLY, state.fd)) return status;
        opened = true;
    }
    int seconds = timeout;
    if (ioctl(state.fd.fd, WDIOC_SETTIMEOUT, &seconds) < 0) {
        uint32_t status = failed("WDIOC_SETTIMEOUT", errno);
        if (opened) stop();  // opening started it with its old time-out
        return status;
    }
    if (ioctl(state.fd.fd, WDIOC_KEEPALIVE, nullptr) < 0) return failed("WDIOC_KEEPALIVE", errno);
    return OK;
}

// A watchdog that runs without this library holding it (armed at boot, or
// left running by an earlier run of the library) is taken over: opening a
// running watchdog keeps it running.
uint32_t takeOver() {
    std::string running;
    if (state.fd || readAttr(std::string(kSysfs) + "state", running) != OK || running != "active")
        return OK;
    if (uint32_t status = openNode(kNode, O_WRONLY, state.fd)) return status;
    return OK;
}

uint32_t disable() {
    if (uint32_t status = present()) return status;
    if (uint32_t status = takeOver()) return status;
    if (!state.fd) return OK;
    if (!stop()) {
        warn(std::string(kNode) +
             ": the kernel does not let this watchdog be stopped (nowayout): it stays armed and "
             "resets the board unless it is triggered");
        return KERNEL_ERROR;
    }
    return OK;
}

// Triggering a watchdog that is not running does nothing.
uint32_t trigger() {
    if (uint32_t status = present()) return status;
    if (uint32_t status = takeOver()) return status;
    if (state.fd && ioctl(state.fd.fd, WDIOC_KEEPALIVE, nullptr) < 0)
        return failed("WDIOC_KEEPALIVE", errno);
    return OK;
}

}  // namespace

TLX_FAMILY(watchdog, {"watchdog", nullptr, init, release});

}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviWatchdogGetCap(uint32_t, int32_t *maxTimeout) {
    return guarded([&] { return tlx::maxTimeout(*maxTimeout); }, __func__);
}

uint32_t TolviWatchdogEnable(uint32_t, int32_t timeout) {
    return guarded([&] { return enable(timeout); }, __func__);
}

uint32_t TolviWatchdogDisable(uint32_t) {
    return guarded([] { return disable(); }, __func__);
}

uint32_t TolviWatchdogTrigger(uint32_t) {
    return guarded([] { return trigger(); }, __func__);
}

}  // extern "C"
