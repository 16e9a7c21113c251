// GPIO pins: the lines of every GPIO character device (/dev/gpiochipN)
// through libgpiod, numbered chip after chip in the chips' order unless the
// board description lists them. A line is requested "as is" the first time a
// call needs its value and kept until the library is released; lines that
// the kernel or another program holds are reported as such and never taken.
#include <gpiod.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "device_node.h"

namespace tlx {
namespace {

constexpr uint8_t kOutput = 0;
constexpr uint8_t kInput = 1;
const char *const kConsumer = "tolvice";

struct ChipCloser {
    void operator()(gpiod_chip *chip) const { gpiod_chip_close(chip); }
};

struct Chip {
    std::string node;
    std::unique_ptr<gpiod_chip, ChipCloser> handle;  // open once a call needs it
};

struct Line {
    size_t chip;
    unsigned offset;
    int latch = -1;  // a level set while the line is an input, driven once it is an output
};

struct GpioState {
    std::vector<Chip> chips;
    std::vector<Line> lines;  // as discovered
    std::vector<Listed> pins;
} state;

void init(json_t *board, BoardErrors &errors) {
    std::vector<Discovered> found;
    for (const std::string &name : listFolder("/dev", "gpiochip")) {
        if (name.find_first_not_of("0123456789", 8) != std::string::npos) continue;
        std::string node = "/dev/" + name;
        // Only to count its lines: the chip is opened again when a call needs it.
        std::unique_ptr<gpiod_chip, ChipCloser> chip(gpiod_chip_open(node.c_str()));
        if (!chip) {
            warn(node + ": cannot open: " + std::strerror(errno) + "; its lines are not listed");
            continue;
        }
        size_t index = state.chips.size();
        state.chips.push_back({node, nullptr});
        for (unsigned offset = 0; offset < gpiod_chip_num_lines(chip.get()); offset++) {
            std::string id = name + "/" + std::to_string(offset);
            gpiod_line *line = gpiod_chip_get_line(chip.get(), offset);
            const char *label = line ? gpiod_line_name(line) : nullptr;
            found.push_back({id, label && *label ? label : id, node});
            state.lines.push_back({index, offset});
        }
    }
    state.pins = arrange(board, "gpioPins", found, errors);
}

void release() {
    state = {};  // closing a chip releases every line requested from it
}

const char *const kMembers[] = {"gpioPins", nullptr};

uint32_t failed(const Chip &chip, const Line &line, const char *what) {
    int error = errno;
    warn(chip.node + " line " + std::to_string(line.offset) + ": " + what + ": " +
         std::strerror(error));
    return statusOfErrno(error);
}

// The pin's line with fresh line info, its chip open.
uint32_t lineOf(int32_t gpioNr, Line *&line, gpiod_line *&handle) {
    if (gpioNr < 0 || static_cast<size_t>(gpioNr) >= state.pins.size() ||
        state.pins[gpioNr].discovered < 0)
        return NO_DEVICE;
    line = &state.lines[state.pins[gpioNr].discovered];
    Chip &chip = state.chips[line->chip];
    if (!chip.handle) {
        chip.handle.reset(gpiod_chip_open(chip.node.c_str()));
        if (!chip.handle) {
            int error = errno;
            warn(chip.node + ": cannot open: " + std::strerror(error));
            return statusOfErrno(error);
        }
    }
    handle = gpiod_chip_get_line(chip.handle.get(), line->offset);
    if (!handle) return failed(chip, *line, "GPIO_GET_LINEINFO_IOCTL");
    if (!gpiod_line_is_requested(handle) && gpiod_line_update(handle) < 0)
        return failed(chip, *line, "GPIO_GET_LINEINFO_IOCTL");
    return OK;
}

bool heldByOthers(gpiod_line *handle) {
    return !gpiod_line_is_requested(handle) && gpiod_line_is_used(handle);
}

// Requests the line, keeping its direction and level, unless it is held.
uint32_t take(const Line &line, gpiod_line *handle) {
    if (gpiod_line_is_requested(handle)) return OK;
    const Chip &chip = state.chips[line.chip];
    if (gpiod_line_is_used(handle)) {
        const char *consumer = gpiod_line_consumer(handle);
        warn(chip.node + " line " + std::to_string(line.offset) + " is used by \"" +
             (consumer ? consumer : "the kernel") + "\"; it is not taken");
        return KERNEL_ERROR;
    }
    gpiod_line_request_config config{kConsumer, GPIOD_LINE_REQUEST_DIRECTION_AS_IS, 0};
    if (gpiod_line_request(handle, &config, 0) < 0)
        return failed(chip, line, "GPIO_GET_LINEHANDLE_IOCTL");
    return OK;
}

uint8_t directionOf(gpiod_line *handle) {
    return gpiod_line_direction(handle) == GPIOD_LINE_DIRECTION_OUTPUT ? kOutput : kInput;
}

uint32_t directionCaps(int32_t gpioNr, uint8_t *isInput, uint8_t *isOutput) {
    Line *line;
    gpiod_line *handle;
    if (uint32_t status = lineOf(gpioNr, line, handle)) return status;
    // The kernel tells no line's abilities; a line someone else holds can be
    // neither for this library.
    uint8_t free = heldByOthers(handle) ? 0 : 1;
    *isInput = free;
    *isOutput = free;
    return OK;
}

uint32_t getDirection(int32_t gpioNr, uint8_t *direction) {
    Line *line;
    gpiod_line *handle;
    if (uint32_t status = lineOf(gpioNr, line, handle)) return status;
    *direction = directionOf(handle);
    return OK;
}

uint32_t setDirection(int32_t gpioNr, uint8_t direction) {
    if (direction != kInput && direction != kOutput) return BAD_VALUE;
    Line *line;
    gpiod_line *handle;
    if (uint32_t status = lineOf(gpioNr, line, handle)) return status;
    if (uint32_t status = take(*line, handle)) return status;
    const Chip &chip = state.chips[line->chip];
    if (direction == kInput) {
        if (directionOf(handle) != kInput && gpiod_line_set_direction_input(handle) < 0)
            return failed(chip, *line, "GPIOHANDLE_SET_CONFIG_IOCTL");
        return OK;
    }
    if (directionOf(handle) == kOutput) return OK;
    // An input becomes an output at the level set meanwhile, or at the one it
    // reads, so that it does not jump.
    int level = line->latch;
    if (level < 0) level = gpiod_line_get_value(handle);
    if (level < 0) return failed(chip, *line, "GPIOHANDLE_GET_LINE_VALUES_IOCTL");
    if (gpiod_line_set_direction_output(handle, level) < 0)
        return failed(chip, *line, "GPIOHANDLE_SET_CONFIG_IOCTL");
    line->latch = -1;
    return OK;
}

uint32_t getLevel(int32_t gpioNr, uint8_t *level) {
    Line *line;
    gpiod_line *handle;
    if (uint32_t status = lineOf(gpioNr, line, handle)) return status;
    if (uint32_t status = take(*line, handle)) return status;
    int value = gpiod_line_get_value(handle);
    if (value < 0)
        return failed(state.chips[line->chip], *line, "GPIOHANDLE_GET_LINE_VALUES_IOCTL");
    *level = static_cast<uint8_t>(value);
    return OK;
}

uint32_t setLevel(int32_t gpioNr, uint8_t level) {
    if (level > 1) return BAD_VALUE;
    Line *line;
    gpiod_line *handle;
    if (uint32_t status = lineOf(gpioNr, line, handle)) return status;
    if (uint32_t status = take(*line, handle)) return status;
    if (directionOf(handle) == kInput) {
        line->latch = level;
        return OK;
    }
    if (gpiod_line_set_value(handle, level) < 0)
        return failed(state.chips[line->chip], *line, "GPIOHANDLE_SET_LINE_VALUES_IOCTL");
    return OK;
}

}  // namespace

TLX_FAMILY(gpio, {"gpio", kMembers, init, release});

}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGpioGetCount(uint32_t, uint32_t *count) {
    return guarded(
        [&] {
            *count = static_cast<uint32_t>(state.pins.size());
            return OK;
        },
        __func__);
}

uint32_t TolviGpioGetDirectionCaps(uint32_t, int32_t gpioNr, uint8_t *isInput, uint8_t *isOutput) {
    return guarded([&] { return directionCaps(gpioNr, isInput, isOutput); }, __func__);
}

uint32_t TolviGpioGetDirection(uint32_t, int32_t gpioNr, uint8_t *direction) {
    return guarded([&] { return getDirection(gpioNr, direction); }, __func__);
}

uint32_t TolviGpioSetDirection(uint32_t, int32_t gpioNr, uint8_t direction) {
    return guarded([&] { return setDirection(gpioNr, direction); }, __func__);
}

uint32_t TolviGpioGetLevel(uint32_t, int32_t gpioNr, uint8_t *level) {
    return guarded([&] { return getLevel(gpioNr, level); }, __func__);
}

uint32_t TolviGpioSetLevel(uint32_t, int32_t gpioNr, uint8_t level) {
    return guarded([&] { return setLevel(gpioNr, level); }, __func__);
}

}  // extern "C"
