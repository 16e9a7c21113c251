/*
 * Runs the service's start-up work on a background thread and ends it again on release. A launched
 * thread reads its delay from the registry, waits it out, then starts the web server, prints the
 * banner and tells the host the addresses. The launching and stopping sides share one locked
 * record of threads and a stop flag.
 */
#include "startup_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "banners.h"
#include "host_notice.h"
#include "registry_values.h"
#include "web_server.h"

namespace tolvi {
namespace {

struct StartupThreads {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<std::thread> threads;
};

// Never destroyed, so that a thread still running when the process exits is
// no fault.
StartupThreads &startupThreads() {
    static StartupThreads *all = new StartupThreads;
    return *all;
}

void runStartup() {
    const std::optional<RegistryKey> key = openLocalMachineKey(SERVICE_REGISTRY_KEY);
    const RegistryKey *values = key ? &*key : nullptr;
    if (const std::optional<std::uint32_t> delay = readNumberValue(values, "SvcDelay")) {
        StartupThreads &all = startupThreads();
        std::unique_lock guard(all.lock);
        // The predicate is tested before the first wait, so a stop that came earlier is not
        // missed. The wait gives up the lock, which lets stopServiceThreads set the flag.
        if (all.wake.wait_for(guard, std::chrono::milliseconds(*delay),
                              [&all] { return all.stopping; })) {
            return;  // the service was released during the delay
        }
    }
    configureAndStartServer(values);  // a failure has been said; the service goes on
    writeStartedBanner();
    tellHostServedAddresses();
}

}  // namespace

bool launchStartupThread() {
    StartupThreads &all = startupThreads();
    std::lock_guard guard(all.lock);
    // Clears the flag of an earlier stop, which would otherwise end the new thread at its delay.
    all.stopping = false;
    try {
        all.threads.emplace_back(runStartup);
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void stopServiceThreads() {
    StartupThreads &all = startupThreads();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(all.lock);
        all.stopping = true;
        // Taken out under the lock but joined outside it: a thread leaving its delay needs the
        // lock again, so joining while holding it would deadlock.
        threads.swap(all.threads);
    }
    all.wake.notify_all();
    for (std::thread &thread : threads) thread.join();
    // Comes after the joins, because a thread already past its delay may still be starting a web
    // server.
    stopWebServers();
}

}  // namespace tolvi
