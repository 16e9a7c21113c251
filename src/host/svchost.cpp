// tolvi-svchost: the stand-in for the board's services host. It loads the
// service library, drives it through its entry points as the services host
// does, and runs in the foreground until SIGINT or SIGTERM.
#include <dlfcn.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr std::uint32_t DLL_PROCESS_ATTACH = 1;
constexpr std::uint32_t DLL_PROCESS_DETACH = 0;
constexpr std::uint32_t IOCTL_SERVICE_STOP = 0x01040008;
constexpr std::uint32_t IOCTL_SERVICE_STATUS = 0x01040020;
constexpr std::int32_t SERVICE_STATE_ON = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;
// Sent to the host itself when it is to stop because nothing is served.
constexpr int SIGNAL_NOTHING_SERVED = SIGUSR1;

constexpr const char *kUsage =
    "usage: tolvi-svchost [--root DIR] [--registry FILE] [--require-port]\n"
    "\n"
    "Runs the TOLVI board service in the foreground until SIGINT or SIGTERM.\n"
    "\n"
    "  --root DIR       the board's file system root; the service's relative paths\n"
    "                   resolve from there (default: the current directory)\n"
    "  --registry FILE  the registry file (Windows .reg export); a relative FILE is\n"
    "                   taken from the current directory. Without it, the file that\n"
    "                   TOLVI_REGISTRY names, else tolvi.reg in the root, is used\n"
    "  --require-port   stop with exit status 1 when the web server serves no port\n"
    "                   (a port in use, a bad certificate), so that a supervisor\n"
    "                   sees the failure; without it the host keeps running\n"
    "  --help           this text\n"
    "\n"
    "Under systemd (NOTIFY_SOCKET set) the host says READY=1 once the web server\n"
    "listens and, when WATCHDOG_USEC is set, WATCHDOG=1 at half that interval.\n";

// The service library's entry points.
struct ServiceLibrary {
    // Filled in by loadServiceLibrary, which exits when a name is missing, so none of these
    // pointers is null afterwards. The module is never unloaded, which keeps them valid until the
    // process ends.
    std::int32_t (*dllMain)(void *, std::uint32_t, void *);
    std::uintptr_t (*init)(std::uint32_t);
    std::int32_t (*deinit)(std::uintptr_t);
    std::uintptr_t (*open)(std::uintptr_t, std::uint32_t, std::uint32_t);
    std::int32_t (*close)(std::uintptr_t);
    std::int32_t (*ioControl)(std::uintptr_t, std::uint32_t, const void *, std::uint32_t, void *,
                              std::uint32_t, std::uint32_t *);
    void *module;
};

struct Arguments {
    std::optional<std::string> root;
    std::optional<std::string> registry;
    bool requirePort = false;
};

[[noreturn]] void badArguments(const std::string &message) {
    std::fprintf(stderr, "tolvi-svchost: %s\n%s", message.c_str(), kUsage);
    std::exit(EXIT_BAD_ARGUMENTS);
}

// Takes both "--root DIR" and "--root=DIR". Arguments are handled in order, so --help prints the
// usage only if nothing before it was wrong. Each error ends the process through badArguments.
Arguments parseArguments(int argc, char **argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (argument == "--require-port") {
            arguments.requirePort = true;
            continue;
        }
        std::optional<std::string> *target = nullptr;
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // Only the first "=" splits, so a value may contain more of them: "--root=/a=b" gives
        // "/a=b". "--require-port=1" misses the exact comparison above and ends as an unknown
        // argument.
        if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name == "--root") target = &arguments.root;
        if (name == "--registry") target = &arguments.registry;
        if (target == nullptr) badArguments("unknown argument '" + std::string(argument) + "'");
        if (target->has_value()) badArguments(std::string(name) + " is given twice");
        if (!value) {
            if (i + 1 == argc) badArguments(std::string(name) + " needs a value");
            // The next argument is taken whatever it looks like, and the increment keeps the loop
            // from reading it again as an option.
            value = argv[++i];
        }
        if (value->empty()) badArguments(std::string(name) + " needs a non-empty value");
        *target = std::string(*value);
    }
    return arguments;
}

// The type to cast to is deduced from the field that is passed, so the field's declaration in
// ServiceLibrary has to match the exported function; the compiler cannot check that.
template <typename Function>
void bind(void *module, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(module, name));
    if (function == nullptr) {
        std::fprintf(stderr, "tolvi-svchost: the service library does not export %s\n", name);
        std::exit(1);
    }
}

// An installed host keeps its libraries in a folder of their own
// (/usr/lib/<triplet>/tolvi): the service library and the one hardware
// library installed beside it, which is loaded first so that the service
// library's dependency on libtolvice.so resolves to it.
void *loadInstalledServiceLibrary() {
#ifdef TOLVI_SERVICE_LIBRARY_DIR
    const std::filesystem::path folder = TOLVI_SERVICE_LIBRARY_DIR;
    const std::filesystem::path service = folder / "libtolvicesvc.so";
    std::error_code error;
    // Null here means that nothing is installed, and the caller goes on to its next choice. Once
    // the service library is there, a missing or unloadable hardware library ends the process
    // instead.
    if (!std::filesystem::exists(service, error)) return nullptr;
    const std::filesystem::path hardware = folder / "libtolvice.so";
    if (!std::filesystem::exists(hardware, error)) {
        std::fprintf(stderr, "tolvi-svchost: no hardware access library is installed (%s)\n",
                     hardware.c_str());
        std::exit(1);
    }
    if (dlopen(hardware.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        std::fprintf(stderr, "tolvi-svchost: cannot load the hardware access library: %s\n",
                     dlerror());
        std::exit(1);
    }
    return dlopen(service.c_str(), RTLD_NOW);
#else
    return nullptr;
#endif
}

// libtolvicesvc.so from the host's own folder, else the installed one, else
// wherever the dynamic loader finds it.
ServiceLibrary loadServiceLibrary() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    void *module = nullptr;
    // A path with a slash makes dlopen take exactly this file, without searching. If the link
    // cannot be read, this choice is skipped.
    if (!error) module = dlopen((self.parent_path() / "libtolvicesvc.so").c_str(), RTLD_NOW);
    if (module == nullptr) module = loadInstalledServiceLibrary();
    if (module == nullptr) module = dlopen("libtolvicesvc.so", RTLD_NOW);
    if (module == nullptr) {
        // dlerror tells of the last attempt only, which is the search by bare name.
        std::fprintf(stderr, "tolvi-svchost: cannot load the service library: %s\n", dlerror());
        std::exit(1);
    }
    ServiceLibrary library{};
    library.module = module;
    bind(module, "DllMain", library.dllMain);
    bind(module, "TLX_Init", library.init);
    bind(module, "TLX_Deinit", library.deinit);
    bind(module, "TLX_Open", library.open);
    bind(module, "TLX_Close", library.close);
    bind(module, "TLX_IOControl", library.ioControl);
    return library;
}

// None when the service library does not answer the status call, which is different from a state
// that it reports.
std::optional<std::int32_t> serviceState(const ServiceLibrary &library, std::uintptr_t open) {
    std::int32_t state = 0;
    std::uint32_t written = 0;
    if (!library.ioControl(open, IOCTL_SERVICE_STATUS, nullptr, 0, &state, sizeof state,
                           &written)) {
        return std::nullopt;
    }
    return state;
}

// Global because tolvi_host_serves is called by the library with nothing but the addresses. main
// sets it before the library is loaded, so the callback finds the final value.
bool requirePort = false;

// The interval at which systemd expects WATCHDOG=1, halved; none without one.
std::optional<timespec> watchdogInterval() {
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
    const std::uint64_t half = usec / 2;
    // Half of 3000000 microseconds is 1500000, which splits into 1 second and 500000000
    // nanoseconds.
    return timespec{static_cast<time_t>(half / 1000000), static_cast<long>(half % 1000000) * 1000};
}

}  // namespace

// Called by the service library once the web server has started (or failed
// to): the addresses it serves, after the start banner.
extern "C" __attribute__((visibility("default"))) void tolvi_host_serves(
    const char *const *addresses, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string_view address = addresses[i];
        text += "TOLVI serves " + std::string(address);
        if (address.find("://localhost:") != std::string_view::npos)
            text += " (and every other IPv4 address of the board)";
        text += "\n";
    }
    if (count == 0) text = "TOLVI serves no address: the web server did not start\n";
    std::fputs(text.c_str(), stderr);
    if (count == 0 && requirePort) {
        std::fputs("tolvi-svchost: stopping, as --require-port asks\n", stderr);
        // The signal is blocked and stays pending until main waits for it. That works even if this
        // callback runs before main reaches its loop, and it leaves the shutdown to main instead
        // of doing it inside a call from the library.
        kill(getpid(), SIGNAL_NOTHING_SERVED);
        return;
    }
    // Also reached with no address when --require-port is not given; the status text then says so.
    // Without NOTIFY_SOCKET the call does nothing.
    sd_notifyf(0, "READY=1\nSTATUS=%s", count ? "serving" : "serving no port");
}

int main(int argc, char **argv) {
    const Arguments arguments = parseArguments(argc, argv);
    requirePort = arguments.requirePort;

    if (arguments.registry) {
        std::error_code error;
        // Made absolute before the chdir below, since a relative file counts from the directory
        // the host was started in. Started in /home/op with "--root /srv/board --registry my.reg",
        // the host uses /home/op/my.reg.
        const std::filesystem::path file = std::filesystem::absolute(*arguments.registry, error);
        if (error) badArguments("cannot resolve --registry " + *arguments.registry);
        // A missing file is only reported, and its path is still passed on to the service.
        if (!std::filesystem::exists(file, error)) {
            std::fprintf(stderr,
                         "tolvi-svchost: registry file %s does not exist; every value takes its "
                         "default\n",
                         file.c_str());
        }
        // Set before the library is loaded, and replaces a value inherited from the environment.
        setenv("TOLVI_REGISTRY", file.c_str(), 1);
    }
    if (arguments.root && chdir(arguments.root->c_str()) != 0) {
        badArguments("cannot enter the root " + *arguments.root + ": " + std::strerror(errno));
    }

    // Blocked before any thread of the service exists, so that only sigwait
    // below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGNAL_NOTHING_SERVED);
    // Threads inherit the mask of the thread that creates them, so this has to come before the
    // library is loaded and initialised. A thread without the mask could receive SIGTERM and end
    // the process without the orderly stop below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const ServiceLibrary library = loadServiceLibrary();
    library.dllMain(library.module, DLL_PROCESS_ATTACH, nullptr);
    const std::uintptr_t context = library.init(0);
    if (context == 0) {
        std::fputs("tolvi-svchost: the service did not initialise (TLX_Init returned none)\n",
                   stderr);
        return 1;
    }
    const std::uintptr_t open = library.open(context, 0, 0);
    const std::optional<std::int32_t> state = serviceState(library, open);
    // An empty state compares unequal too, so a failed status call also ends here; the message
    // then shows -1.
    if (state != SERVICE_STATE_ON) {
        std::fprintf(stderr,
                     "tolvi-svchost: the service is not on after TLX_Init (state %d): the "
                     "hardware access library did not initialise\n",
                     state.value_or(-1));
        library.close(open);
        library.deinit(context);
        return 1;
    }

    // The watchdog is fed from here: a host that no longer gets here (a
    // deadlock at stop, a hung start) is restarted.
    const std::optional<timespec> interval = watchdogInterval();
    int signal = -1;
    // Both kinds of wait leave a positive signal number in `signal` once a stop is asked for, and
    // -1 otherwise, which starts the next round.
    while (signal < 0) {
        if (interval) {
            // Returns -1 with EAGAIN when the interval passes without a signal, and that is the
            // moment to report to systemd. An interruption also gives -1 but sends nothing; the
            // wait just starts again.
            signal = sigtimedwait(&stopSignals, nullptr, &*interval);
            if (signal < 0 && errno == EAGAIN) sd_notify(0, "WATCHDOG=1");
        } else if (sigwait(&stopSignals, &signal) != 0) {
            signal = -1;
        }
    }

    sd_notify(0, "STOPPING=1");
    // The steps undo the start in reverse: stop the service, close the opened handle, release the
    // context it was opened from, then tell the library that it is being detached.
    library.ioControl(open, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr);
    library.close(open);
    library.deinit(context);  // stops the web server before it releases the library
    library.dllMain(library.module, DLL_PROCESS_DETACH, nullptr);
    // Status 1 lets a supervisor tell a host that served nothing from one stopped by SIGINT or
    // SIGTERM.
    return signal == SIGNAL_NOTHING_SERVED ? 1 : 0;
}
