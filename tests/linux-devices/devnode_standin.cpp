// Stand-ins for GPIO character devices, spidev nodes and an I2C adapter that
// does plain I2C transfers (the guest's i2c-stub does SMBus only), for tests
// on machines that have none of them: a library that answers open, ioctl and
// close of /dev/gpiochipN, /dev/spidevB.C and /dev/i2c-0 as the kernel does
// (the GPIO character device's v1 interface of linux/gpio.h, which libgpiod
// 1.6 uses, spidev's of linux/spi/spidev.h, i2c-dev's I2C_FUNCS and I2C_RDWR
// of linux/i2c-dev.h) and passes every other file to libc.
//
// Linked into a test program (before libc, so its open, ioctl and close are
// the ones every library of the process calls), it gives the process a
// private mount namespace at start-up in which /dev is a tmpfs holding the
// nodes below and /sys/bus holds gpio/devices/gpiochipN/dev, which libgpiod
// checks: nothing of the machine's own /dev or /sys changes. That takes
// root, as the other kernel-interface tests do.
//
// The board it models:
//   gpiochip0 "standin-a": LED0, LED1 (outputs, driving 0 and 1), BTN0, BTN1
//     (inputs, the outside world driving 1 and 0)
//   gpiochip1 "standin-b": IRQ (input, 1), RESET (output 1, held by the
//     kernel as "reset"), SENSE (input, 0)
//   spidev0.0: a W25Q128 NOR flash (JEDEC ID EF 40 18), 64 KiB of it modelled,
//     byte n holding n * 7 + 1 (low 8 bits)
//   spidev1.0: an MX25L3205 (JEDEC ID C2 20 16), same content
//   i2c-0: an I2C adapter (I2C_FUNC_I2C) with a 24C02 EEPROM at 0x50: 256
//     bytes, erased (0xFF), an address pointer set by a write's first byte
// spidev refuses messages over 4096 bytes (its default bufsiz) with EMSGSIZE;
// i2c-dev refuses I2C_RDWR messages over 8192 bytes with EINVAL; a device
// that is not there does not acknowledge (ENXIO). The SMBus ioctls
// (I2C_SLAVE, I2C_SMBUS) are not modelled: they run in the QEMU guest.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr unsigned kGpioMajor = 254, kSpiMajor = 153;
constexpr unsigned kI2cMajor = 89;
constexpr size_t kSpiBufsiz = 4096;
const char *const kI2cNode = "/dev/i2c-0";
constexpr __u16 kEepromAddress = 0x50;

struct Line {
    const char *name;
    bool output;
    int driven;                  // what the line drives as an output
    int outside;                 // what the outside world drives on it as an input
    const char *kernelConsumer;  // held by a kernel driver, or null
    int handle = -1;             // the line handle fd that holds it
    std::string consumer;
};

struct Chip {
    const char *name, *label;
    std::vector<Line> lines;
};

struct Flash {
    const char *node;
    unsigned char jedec[3];
    uint8_t mode = 0;
    uint32_t speedHz = 500000;
    uint8_t bits = 8;
    // The chip-selected stream of one message.
    size_t position = 0;
    unsigned char command = 0;
    uint32_t address = 0;
};

struct Eeprom {
    unsigned char memory[256];
    unsigned char pointer = 0;
};

struct Handle {
    size_t chip;
    std::vector<unsigned> offsets;
};

struct Board {
    std::vector<Chip> chips;
    std::vector<Flash> flashes;
    Eeprom eeprom;
    std::map<int, size_t> chipFds, flashFds;
    std::vector<int> i2cFds;
    std::map<int, Handle> handles;
} board;

std::mutex mutex;

Line line(const char *name, bool output, int driven, int outside, const char *kernelConsumer) {
    return {name, output, driven, outside, kernelConsumer, -1, {}};
}

void model() {
    board.chips = {
        {"gpiochip0",
         "standin-a",
         {line("LED0", true, 0, 0, nullptr), line("LED1", true, 1, 0, nullptr),
          line("BTN0", false, 0, 1, nullptr), line("BTN1", false, 0, 0, nullptr)}},
        {"gpiochip1",
         "standin-b",
         {line("IRQ", false, 0, 1, nullptr), line("RESET", true, 1, 0, "reset"),
          line("SENSE", false, 0, 0, nullptr)}},
    };
    board.flashes = {{"/dev/spidev0.0", {0xEF, 0x40, 0x18}},
                     {"/dev/spidev1.0", {0xC2, 0x20, 0x16}}};
    std::memset(board.eeprom.memory, 0xFF, sizeof board.eeprom.memory);
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "device stand-in: %s: %s (it needs root)\n", what, std::strerror(errno));
    std::_Exit(1);
}

void writeFile(const std::string &path, const std::string &text) {
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0) fail(path.c_str());
}

// The process's own view: /dev and /sys/bus replaced, nothing else.
void makeNodes() {
    model();
    if (unshare(CLONE_NEWNS) != 0) fail("unshare(CLONE_NEWNS)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("mount --make-rprivate /");
    if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0) fail("mount /dev");
    if (mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0) fail("mknod /dev/null");
    if (mount("tmpfs", "/sys/bus", "tmpfs", 0, "mode=755") != 0) fail("mount /sys/bus");
    mkdir("/sys/bus/gpio", 0755);
    mkdir("/sys/bus/gpio/devices", 0755);
    for (unsigned n = 0; n < board.chips.size(); n++) {
        std::string name = board.chips[n].name;
        if (mknod(("/dev/" + name).c_str(), S_IFCHR | 0600, makedev(kGpioMajor, n)) != 0)
            fail(name.c_str());
        std::string folder = "/sys/bus/gpio/devices/" + name;
        mkdir(folder.c_str(), 0755);
        writeFile(folder + "/dev", std::to_string(kGpioMajor) + ":" + std::to_string(n) + "\n");
    }
    for (unsigned n = 0; n < board.flashes.size(); n++)
        if (mknod(board.flashes[n].node, S_IFCHR | 0600, makedev(kSpiMajor, n)) != 0)
            fail(board.flashes[n].node);
    if (mknod(kI2cNode, S_IFCHR | 0600, makedev(kI2cMajor, 0)) != 0) fail(kI2cNode);
}

// Made at load time, after the board above (same file: in order).
const bool nodesMade = (makeNodes(), true);

template <typename F>
F real(const char *name) {
    static_assert(sizeof(F) == sizeof(void *));
    void *symbol = dlsym(RTLD_NEXT, name);
    F function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

int errorOf(int error) {
    errno = error;
    return -1;
}

// An fd of the kernel's for each open node or line handle: closing and
// polling it behave, and its number is the process's own.
int newFd() {
    return eventfd(0, EFD_CLOEXEC);
}

int openNode(const char *path) {
    std::lock_guard lock(mutex);
    for (size_t n = 0; n < board.chips.size(); n++)
        if (std::string("/dev/") + board.chips[n].name == path) {
            int fd = newFd();
            if (fd >= 0) board.chipFds[fd] = n;
            return fd;
        }
    for (size_t n = 0; n < board.flashes.size(); n++)
        if (std::strcmp(board.flashes[n].node, path) == 0) {
            int fd = newFd();
            if (fd >= 0) board.flashFds[fd] = n;
            return fd;
        }
    if (std::strcmp(path, kI2cNode) == 0) {
        int fd = newFd();
        if (fd >= 0) board.i2cFds.push_back(fd);
        return fd;
    }
    return -2;  // not a node of the stand-in
}

void copyName(char (&field)[GPIO_MAX_NAME_SIZE], const std::string &text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text.c_str(), sizeof field - 1);
}

bool used(const Line &line) {
    return line.kernelConsumer || line.handle >= 0;
}

int levelOf(const Line &line) {
    return line.output ? line.driven : line.outside;
}

int chipIoctl(Chip &chip, size_t chipIndex, unsigned long request, void *arg) {
    switch (request) {
        case GPIO_GET_CHIPINFO_IOCTL: {
            auto *info = static_cast<gpiochip_info *>(arg);
            copyName(info->name, chip.name);
            copyName(info->label, chip.label);
            info->lines = static_cast<__u32>(chip.lines.size());
            return 0;
        }
        case GPIO_GET_LINEINFO_IOCTL: {
            auto *info = static_cast<gpioline_info *>(arg);
            if (info->line_offset >= chip.lines.size()) return errorOf(EINVAL);
            const Line &line = chip.lines[info->line_offset];
            info->flags =
                (used(line) ? GPIOLINE_FLAG_KERNEL : 0) | (line.output ? GPIOLINE_FLAG_IS_OUT : 0);
            copyName(info->name, line.name);
            copyName(info->consumer, line.kernelConsumer ? line.kernelConsumer : line.consumer);
            return 0;
        }
        case GPIO_GET_LINEHANDLE_IOCTL: {
            auto *request = static_cast<gpiohandle_request *>(arg);
            __u32 flags = request->flags;
            bool in = flags & GPIOHANDLE_REQUEST_INPUT, out = flags & GPIOHANDLE_REQUEST_OUTPUT;
            if (request->lines == 0 || request->lines > GPIOHANDLES_MAX || (in && out))
                return errorOf(EINVAL);
            if (flags & ~(GPIOHANDLE_REQUEST_INPUT | GPIOHANDLE_REQUEST_OUTPUT |
                          GPIOHANDLE_REQUEST_ACTIVE_LOW))
                return errorOf(EINVAL);  // drive and bias flags are not modelled
            for (__u32 i = 0; i < request->lines; i++) {
                if (request->lineoffsets[i] >= chip.lines.size()) return errorOf(EINVAL);
                if (used(chip.lines[request->lineoffsets[i]])) return errorOf(EBUSY);
            }
            int fd = newFd();
            if (fd < 0) return -1;
            Handle handle{chipIndex, {}};
            for (__u32 i = 0; i < request->lines; i++) {
                Line &line = chip.lines[request->lineoffsets[i]];
                line.handle = fd;
                line.consumer = request->consumer_label;
                if (out) line.driven = request->default_values[i] ? 1 : 0;
                if (in || out) line.output = out;
                handle.offsets.push_back(request->lineoffsets[i]);
            }
            board.handles[fd] = handle;
            request->fd = fd;
            return 0;
        }
        default:
            return errorOf(ENOTTY);
    }
}

int handleIoctl(Handle &handle, unsigned long request, void *arg) {
    Chip &chip = board.chips[handle.chip];
    switch (request) {
        case GPIOHANDLE_GET_LINE_VALUES_IOCTL: {
            auto *data = static_cast<gpiohandle_data *>(arg);
            std::memset(data, 0, sizeof *data);
            for (size_t i = 0; i < handle.offsets.size(); i++)
                data->values[i] = static_cast<__u8>(levelOf(chip.lines[handle.offsets[i]]));
            return 0;
        }
        case GPIOHANDLE_SET_LINE_VALUES_IOCTL: {
            auto *data = static_cast<gpiohandle_data *>(arg);
            // Only lines requested as outputs take values.
            for (unsigned offset : handle.offsets)
                if (!chip.lines[offset].output) return errorOf(EPERM);
            for (size_t i = 0; i < handle.offsets.size(); i++)
                chip.lines[handle.offsets[i]].driven = data->values[i] ? 1 : 0;
            return 0;
        }
        case GPIOHANDLE_SET_CONFIG_IOCTL: {
            auto *config = static_cast<gpiohandle_config *>(arg);
            bool in = config->flags & GPIOHANDLE_REQUEST_INPUT,
                 out = config->flags & GPIOHANDLE_REQUEST_OUTPUT;
            if (in && out) return errorOf(EINVAL);
            for (size_t i = 0; i < handle.offsets.size(); i++) {
                Line &line = chip.lines[handle.offsets[i]];
                if (out) line.driven = config->default_values[i] ? 1 : 0;
                if (in || out) line.output = out;
            }
            return 0;
        }
        default:
            return errorOf(ENOTTY);
    }
}

// One byte shifted in while the flash is selected; the byte it shifts out.
unsigned char clock(Flash &flash, unsigned char in) {
    size_t at = flash.position++;
    if (at == 0) {
        flash.command = in;
        flash.address = 0;
        return 0xFF;
    }
    switch (flash.command) {
        case 0x9F:  // read identification
            return at <= 3 ? flash.jedec[at - 1] : 0xFF;
        case 0x03:  // read data from a 3-byte address on
            if (at <= 3) {
                flash.address = flash.address << 8 | in;
                return 0xFF;
            }
            return static_cast<unsigned char>(((flash.address + (at - 4)) & 0xFFFF) * 7 + 1);
        default:
            return 0xFF;
    }
}

int flashIoctl(Flash &flash, unsigned long request, void *arg) {
    switch (request) {
        case SPI_IOC_RD_MODE:
            *static_cast<__u8 *>(arg) = flash.mode;
            return 0;
        case SPI_IOC_WR_MODE:
            flash.mode = *static_cast<__u8 *>(arg);
            return 0;
        case SPI_IOC_RD_MAX_SPEED_HZ:
            *static_cast<__u32 *>(arg) = flash.speedHz;
            return 0;
        case SPI_IOC_WR_MAX_SPEED_HZ:
            flash.speedHz = *static_cast<__u32 *>(arg);
            return 0;
        case SPI_IOC_RD_BITS_PER_WORD:
            *static_cast<__u8 *>(arg) = flash.bits;
            return 0;
        case SPI_IOC_WR_BITS_PER_WORD: {
            __u8 bits = *static_cast<__u8 *>(arg);
            if (bits != 0 && bits != 8) return errorOf(EINVAL);  // a byte-wide controller
            flash.bits = 8;
            return 0;
        }
    }
    if (_IOC_TYPE(request) != SPI_IOC_MAGIC || _IOC_NR(request) != 0 ||
        _IOC_DIR(request) != _IOC_WRITE)
        return errorOf(ENOTTY);
    size_t size = _IOC_SIZE(request);
    if (size % sizeof(spi_ioc_transfer)) return errorOf(EINVAL);
    auto *transfers = static_cast<spi_ioc_transfer *>(arg);
    size_t count = size / sizeof(spi_ioc_transfer), total = 0;
    for (size_t i = 0; i < count; i++) total += transfers[i].len;
    if (total > kSpiBufsiz) return errorOf(EMSGSIZE);
    // The chip is selected for the whole message, unless a transfer says
    // cs_change; a flash works in modes 0 and 3 only and shifts out noise else.
    flash.position = 0;
    for (size_t i = 0; i < count; i++) {
        const spi_ioc_transfer &t = transfers[i];
        auto *tx = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(t.tx_buf));
        auto *rx = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(t.rx_buf));
        for (size_t k = 0; k < t.len; k++) {
            unsigned char out = clock(flash, tx ? tx[k] : 0);
            if (flash.mode == SPI_MODE_1 || flash.mode == SPI_MODE_2) out = 0x5A;
            if (rx) rx[k] = out;
        }
        if (t.cs_change) flash.position = 0;
    }
    return static_cast<int>(total);
}

// One I2C_RDWR: the messages in order, with a repeated start between them.
int i2cIoctl(unsigned long request, void *arg) {
    if (request == I2C_FUNCS) {
        *static_cast<unsigned long *>(arg) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        return 0;
    }
    if (request != I2C_RDWR) return errorOf(ENOTTY);
    auto *data = static_cast<i2c_rdwr_ioctl_data *>(arg);
    if (data->nmsgs == 0 || data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) return errorOf(EINVAL);
    for (__u32 i = 0; i < data->nmsgs; i++)
        if (data->msgs[i].len > 8192) return errorOf(EINVAL);
    Eeprom &eeprom = board.eeprom;
    for (__u32 i = 0; i < data->nmsgs; i++) {
        const i2c_msg &message = data->msgs[i];
        if (message.addr != kEepromAddress) return errorOf(ENXIO);
        for (__u16 k = 0; k < message.len; k++) {
            if (message.flags & I2C_M_RD)
                message.buf[k] = eeprom.memory[eeprom.pointer++];
            else if (k == 0)
                eeprom.pointer = message.buf[0];
            else
                eeprom.memory[eeprom.pointer++] = message.buf[k];
        }
    }
    return static_cast<int>(data->nmsgs);
}

}  // namespace

extern "C" {

// What a test asks the stand-in: the settings a spidev node was given, and
// who holds a GPIO line (an empty text for nobody).
int devnode_standin_spi_settings(const char *node, uint8_t *mode, uint32_t *speedHz) {
    std::lock_guard lock(mutex);
    for (const Flash &flash : board.flashes)
        if (std::strcmp(flash.node, node) == 0) {
            *mode = flash.mode;
            *speedHz = flash.speedHz;
            return 0;
        }
    return -1;
}

const char *devnode_standin_gpio_consumer(unsigned chip, unsigned offset) {
    std::lock_guard lock(mutex);
    const Line &line = board.chips.at(chip).lines.at(offset);
    if (line.kernelConsumer) return line.kernelConsumer;
    return line.handle >= 0 ? line.consumer.c_str() : "";
}

// Sets the level the outside world drives on an input.
void devnode_standin_gpio_drive(unsigned chip, unsigned offset, int level) {
    std::lock_guard lock(mutex);
    board.chips.at(chip).lines.at(offset).outside = level;
}

int open(const char *path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    int fd = openNode(path);
    if (fd != -2) return fd;
    static auto next = real<int (*)(const char *, int, ...)>("open");
    return next(path, flags, mode);
}

// On 64-bit systems the two are one function of libc's.
int open64(const char *path, int flags, ...) __attribute__((alias("open")));

int close(int fd) {
    {
        std::lock_guard lock(mutex);
        board.chipFds.erase(fd);
        board.flashFds.erase(fd);
        std::erase(board.i2cFds, fd);
        auto handle = board.handles.find(fd);
        if (handle != board.handles.end()) {
            // Closing a line handle frees its lines; they keep their state.
            for (unsigned offset : handle->second.offsets) {
                Line &line = board.chips[handle->second.chip].lines[offset];
                line.handle = -1;
                line.consumer.clear();
            }
            board.handles.erase(handle);
        }
    }
    static auto next = real<int (*)(int)>("close");
    return next(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    {
        std::lock_guard lock(mutex);
        if (auto chip = board.chipFds.find(fd); chip != board.chipFds.end())
            return chipIoctl(board.chips[chip->second], chip->second, request, arg);
        if (auto handle = board.handles.find(fd); handle != board.handles.end())
            return handleIoctl(handle->second, request, arg);
        if (auto flash = board.flashFds.find(fd); flash != board.flashFds.end())
            return flashIoctl(board.flashes[flash->second], request, arg);
        if (std::find(board.i2cFds.begin(), board.i2cFds.end(), fd) != board.i2cFds.end())
            return i2cIoctl(request, arg);
    }
    static auto next = real<int (*)(int, unsigned long, ...)>("ioctl");
    return next(fd, request, arg);
}

}  // extern "C"
