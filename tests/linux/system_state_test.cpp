// The system state reaches a login manager stand-in on a private bus: a
// dbus-daemon of the test's own, named by DBUS_SYSTEM_BUS_ADDRESS, on which
// the test owns org.freedesktop.login1. The machine's own bus is never used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tolvice.h"

namespace fs = std::filesystem;

namespace {

// Runs a private dbus-daemon and serves the login manager's power methods on it from a second
// thread, so the test can see which calls TolviSetSystemState makes and which status each outcome
// gives. start() writes the bus configuration, forks the daemon, waits for its socket and then for
// the served name. The test names the bus in the environment before it initialises the library.
// The serving thread records calls under the mutex, and taken() copies them under the same lock.
// The destructor ends the thread first, then the daemon, then removes the folder.
struct LoginStandIn {
    fs::path folder;
    std::string address;
    pid_t daemon = -1;
    std::thread thread;
    // Both flags cross threads without the mutex, so they are atomic: serve() sets ready once it
    // owns the name, and polls stop between messages.
    std::atomic<bool> stop{false}, ready{false};
    std::mutex mutex;
    std::vector<std::string> calls;  // "Reboot false"

    // Returns false when the daemon exits early or when 30 seconds pass; the wait for the socket
    // and the wait for the name share that one deadline.
    bool start() {
        char name[] = "/tmp/tolvi-login-XXXXXX";
        folder = mkdtemp(name);
        fs::path socket = folder / "bus";
        address = "unix:path=" + socket.string();
        std::ofstream(folder / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><listen>"
            << address
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        daemon = fork();
        if (daemon == 0) {
            std::string config = "--config-file=" + (folder / "bus.conf").string();
            execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile",
                   static_cast<char *>(nullptr));
            // Reached only if the exec failed. _exit keeps the child from running the exit
            // handlers and flushing the output buffers it inherited from the test.
            _exit(127);
        }
        // The bus is up once its socket accepts.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!accepts(socket)) {
            // With WNOHANG, waitpid gives 0 while the daemon runs. Any other result ends the wait
            // at once, for example after a failed exec, instead of using up the 30 seconds.
            if (std::chrono::steady_clock::now() > deadline || waitpid(daemon, nullptr, WNOHANG))
                return false;
            std::this_thread::yield();
        }
        // Started only after the socket accepts, because serve() tries to connect once and returns
        // if that fails.
        thread = std::thread([this] { serve(); });
        while (!ready && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return ready;
    }

    static bool accepts(const fs::path &socket) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; addr was zeroed, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    // Serves all four methods and tells them apart by member name. It runs on the serving thread,
    // inside sd_bus_process, and self is the pointer that serve() registered with the vtable.
    static int method(sd_bus_message *m, void *self, sd_bus_error *error) {
        int interactive = 0;
        if (sd_bus_message_read(m, "b", &interactive) < 0) return -EINVAL;
        auto *standIn = static_cast<LoginStandIn *>(self);
        std::string name = sd_bus_message_get_member(m);
        {
            // Recorded before the policy is applied, so a refused Hibernate shows up in calls too.
            std::lock_guard lock(standIn->mutex);
            standIn->calls.push_back(name + (interactive ? " true" : " false"));
        }
        // The stand-in's policy: hibernation is not for this caller.
        if (name == "Hibernate")
            return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "not allowed");
        return sd_bus_reply_method_return(m, "");
    }

    void serve() {
        // Static because sd-bus keeps using the table for as long as the object is registered.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("PowerOff", "b", "", method, 0),
            SD_BUS_METHOD("Reboot", "b", "", method, 0),
            SD_BUS_METHOD("Suspend", "b", "", method, 0),
            SD_BUS_METHOD("Hibernate", "b", "", method, 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus *bus = nullptr;
        sd_bus_slot *slot = nullptr;
        if (sd_bus_new(&bus) < 0) return;
        sd_bus_set_address(bus, address.c_str());
        // A message bus expects a Hello before anything else; this makes sd_bus_start send it.
        sd_bus_set_bus_client(bus, 1);
        // The object is registered before the name is requested, so whoever finds the name on the
        // bus also finds its methods.
        if (sd_bus_start(bus) >= 0 &&
            sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", vtable, this) >= 0 &&
            sd_bus_request_name(bus, "org.freedesktop.login1", 0) >= 0) {
            ready = true;
            while (!stop) {
                int r = sd_bus_process(bus, nullptr);
                if (r < 0) break;
                // Sleeps only when nothing is pending, and for 50000 microseconds at most, so a
                // change of stop is noticed within about 50 ms.
                if (r == 0) sd_bus_wait(bus, 50000);
            }
        }
        // Failed set-ups come here too; both calls accept null. Closing the connection also gives
        // up the bus name.
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }

    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return calls;
    }

    ~LoginStandIn() {
        stop = true;
        if (thread.joinable()) thread.join();
        // The guard matters: kill with a pid of -1 would signal every process the test may signal.
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
        if (!folder.empty()) fs::remove_all(folder);
    }
};

TEST(LinuxSystemState, AllowedActionsReachTheLoginManager) {
    LoginStandIn login;
    ASSERT_TRUE(login.start()) << "no dbus-daemon for the stand-in";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", login.address.c_str(), 1);
    char name[] = "/tmp/tolvi-state-XXXXXX";
    fs::path folder = mkdtemp(name);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the library is initialised.
    std::ofstream(folder / "board.json")
        << R"({"stateFolder": ")" << (folder / "state").string()
        << R"(", "systemState": {"allow": ["reboot", "suspend", "hibernate"]}})";
    setenv("TOLVI_LINUX_BOARD", (folder / "board.json").c_str(), 1);
    uint32_t handle;
    ASSERT_EQ(TolviLibInitialize(0, 0, &handle, 0, 0), 0u);

    EXPECT_EQ(TolviSetSystemState(0, 2), 0u);
    EXPECT_EQ(TolviSetSystemState(0, 3), 0u);
    EXPECT_EQ(TolviSetSystemState(0, 1), 65548u);  // power off is not allowed
    EXPECT_EQ(TolviSetSystemState(0, 4), 65546u);  // refused by the manager's policy
    // PowerOff is missing from the list: the board's allow list turned it down before any call was
    // made. The refused Hibernate did reach the manager.
    EXPECT_EQ(login.taken(),
              (std::vector<std::string>{"Reboot false", "Suspend false", "Hibernate false"}));

    // Without a login manager on the bus.
    login.stop = true;
    // Joining makes sure serve() has closed its connection before the next call. The daemon still
    // runs, so the bus is there but nobody owns the name. The destructor then finds nothing to
    // join.
    login.thread.join();
    testing::internal::CaptureStderr();
    EXPECT_EQ(TolviSetSystemState(0, 2), 65547u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("system state"), std::string::npos);

    TolviLibUnInitialize(0);
    unsetenv("TOLVI_LINUX_BOARD");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    fs::remove_all(folder);
}

}  // namespace
