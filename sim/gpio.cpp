// The simulated GPIO pins: each can be an input, an output or both, as the
// board says; a pin set to output reads back the level it was given, an input
// reads the level the board drives on it.
#include <string>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

constexpr uint8_t kOutput = 0;
constexpr uint8_t kInput = 1;

struct Pin {
    uint8_t isInput = 1;
    uint8_t isOutput = 1;
    uint8_t direction = kInput;
    uint8_t inputLevel = 0;   // what the outside world drives: the board's level
    uint8_t outputLevel = 0;  // the latch: what the pin drives as an output
};

std::vector<Pin> pins;

// Pins 0-3 go both ways, 4 and 5 are inputs only, 6 and 7 outputs only.
const char *const kDemo = R"({
  "gpios": [
    {"isInput": 1, "isOutput": 1, "direction": 1, "level": 1},
    {"isInput": 1, "isOutput": 1, "direction": 1, "level": 0},
    {"isInput": 1, "isOutput": 1, "direction": 0, "level": 0},
    {"isInput": 1, "isOutput": 1, "direction": 0, "level": 1},
    {"isInput": 1, "isOutput": 0, "level": 1},
    {"isInput": 1, "isOutput": 0, "level": 0},
    {"isInput": 0, "isOutput": 1, "level": 0},
    {"isInput": 0, "isOutput": 1, "level": 1}
  ]
})";

uint8_t readBit(json_t *object, const char *key, uint8_t fallback, const std::string &path,
                BoardErrors &errors) {
    return static_cast<uint8_t>(readInteger(object, key, fallback, 0, 1, path, errors));
}

void loadPin(json_t *object, const std::string &path, BoardErrors &errors) {
    Pin pin;
    if (!json_is_object(object)) {
        errors.add(path, "expected an object");
        return;
    }
    pin.isInput = readBit(object, "isInput", 1, path, errors);
    pin.isOutput = readBit(object, "isOutput", 1, path, errors);
    if (!pin.isInput && !pin.isOutput) errors.add(path, "a pin is an input, an output or both");
    pin.direction = readBit(object, "direction", pin.isInput ? kInput : kOutput, path, errors);
    if ((pin.direction == kInput && !pin.isInput) || (pin.direction == kOutput && !pin.isOutput))
        errors.add(path + ".direction", "the pin cannot take this direction");
    pin.inputLevel = pin.outputLevel = readBit(object, "level", 0, path, errors);
    pins.push_back(pin);
}

void load(json_t *board, BoardErrors &errors) {
    pins.clear();
    json_t *list = readArray(board, "gpios", "", errors);
    size_t i;
    json_t *value;
    json_array_foreach(list, i, value) loadPin(value, "gpios[" + std::to_string(i) + "]", errors);
}

Pin *pinAt(int32_t gpioNr) {
    return deviceAt(pins, gpioNr);
}

uint32_t pinCount(uint32_t *count) {
    *count = static_cast<uint32_t>(pins.size());
    return 0;
}

uint32_t directionCaps(int32_t gpioNr, uint8_t *isInput, uint8_t *isOutput) {
    Pin *pin = pinAt(gpioNr);
    if (!pin) return SIM_NO_DEVICE;
    *isInput = pin->isInput;
    *isOutput = pin->isOutput;
    return 0;
}

uint32_t getDirection(int32_t gpioNr, uint8_t *direction) {
    Pin *pin = pinAt(gpioNr);
    if (!pin) return SIM_NO_DEVICE;
    *direction = pin->direction;
    return 0;
}

uint32_t setDirection(int32_t gpioNr, uint8_t direction) {
    Pin *pin = pinAt(gpioNr);
    if (!pin) return SIM_NO_DEVICE;
    bool possible =
        (direction == kInput && pin->isInput) || (direction == kOutput && pin->isOutput);
    if (!possible) return SIM_BAD_VALUE;
    pin->direction = direction;
    return 0;
}

uint32_t getLevel(int32_t gpioNr, uint8_t *level) {
    Pin *pin = pinAt(gpioNr);
    if (!pin) return SIM_NO_DEVICE;
    *level = pin->direction == kOutput ? pin->outputLevel : pin->inputLevel;
    return 0;
}

// As on most GPIO controllers, a pin that can drive keeps the level in its
// latch while it is an input, and drives it once it becomes an output.
uint32_t setLevel(int32_t gpioNr, uint8_t level) {
    Pin *pin = pinAt(gpioNr);
    if (!pin) return SIM_NO_DEVICE;
    if (level > 1 || !pin->isOutput) return SIM_BAD_VALUE;
    pin->outputLevel = level;
    return 0;
}

}  // namespace

extern const SimFamily gpioFamily;
const SimFamily gpioFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGpioGetCount(uint32_t zero, uint32_t *count) {
    return enter<pinCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGpioGetDirectionCaps(uint32_t zero, int32_t gpioNr, uint8_t *isInput,
                                   uint8_t *isOutput) {
    return enter<directionCaps>(__func__, {In, In, Out, Out}, zero, gpioNr, isInput, isOutput);
}

uint32_t TolviGpioGetDirection(uint32_t zero, int32_t gpioNr, uint8_t *direction) {
    return enter<getDirection>(__func__, {In, In, Out}, zero, gpioNr, direction);
}

uint32_t TolviGpioSetDirection(uint32_t zero, int32_t gpioNr, uint8_t direction) {
    return enter<setDirection>(__func__, {In, In, In}, zero, gpioNr, direction);
}

uint32_t TolviGpioGetLevel(uint32_t zero, int32_t gpioNr, uint8_t *level) {
    return enter<getLevel>(__func__, {In, In, Out}, zero, gpioNr, level);
}

uint32_t TolviGpioSetLevel(uint32_t zero, int32_t gpioNr, uint8_t level) {
    return enter<setLevel>(__func__, {In, In, In}, zero, gpioNr, level);
}

}  // extern "C"
