// The simulated CPU, memory and performance: fixed CPU and module records, a
// free-memory reading that drifts, a core clock that follows the performance
// percentage, and performance states that the client chooses among.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

// Turns the board's JSON into one shared record, `board`, and answers the client's calls from it.
// `load` replaces that record as a whole and reports mistakes through `BoardErrors`; the small
// functions after it read or change it and return 0 or a SIM_ code. The extern "C" functions at
// the end pass their arguments to these through `enter`, with one kind listed per argument. A
// performance percentage or state set by the client therefore lasts until the next load.
constexpr size_t kMaxStates = 32;  // one bit each in the states mask
// Counts the closing zero byte. `loadStates` limits the texts by this size, while the entry point
// describes the client's buffer with TOLVI_TEXT_FIELD_SIZE, so a change to either must take
// account of the other.
constexpr size_t kDescriptionSize = 128;
constexpr double kMemFreePeriod = 120;  // seconds of one swing of the free memory

struct CpuMemoryState {
    CpuInfoRecord cpu{};
    std::vector<int32_t> frequencies;  // by frequency type
    int8_t performance = 100;          // percent; scales the core clock (type 0)
    MemoryInfoRecord memory{};
    // In the same unit as `memFree`, to which it is added.
    int64_t memFreeSwing = 0;  // how far the free memory drifts either way
    std::vector<MemoryModuleRecord> modules;
    // An empty entry is a state number that the board lacks. Bit i of `statesMask` is set exactly
    // when entry i holds a text; `stateDescription` relies on that.
    std::array<std::optional<std::string>, kMaxStates> states;  // descriptions
    uint32_t statesMask = 0;
    uint32_t state = 0;
} board;

const char *const kDemo = R"({
  "cpuInfo": {
    "cpuName": "Velmora VX4 quad-core ARM Cortex-A53",
    "cpuCount": 1,
    "cpuCoreCount": 4,
    "cpuThreadCount": 4,
    "cpuMaxCoreSpeed": 1.7,
    "fsbSpeed": 400,
    "l1Cache": 32,
    "l2Cache": 512,
    "l3Cache": 0
  },
  "cpuFrequencies": [1700, 1700, 400, 400],
  "cpuPerformance": 100,
  "memoryInfo": {"memTotal": 2048, "memFree": 1320, "memSpeed": 1600, "memType": "LPDDR4"},
  "memFreeSwing": 48,
  "memoryModules": [
    {"moduleSize": 1024, "manufacturer": "Velmora Memory", "partNumber": "VM4L-1G16-A",
     "serialNumber": "M0A1-000117"},
    {"moduleSize": 1024, "manufacturer": "Velmora Memory", "partNumber": "VM4L-1G16-A",
     "serialNumber": "M0A1-000118"}
  ],
  "performanceStates": [
    "P0: 1.7 GHz, full performance",
    "P1: 1.2 GHz, balanced",
    "P2: 800 MHz, power saving",
    "P3: 400 MHz, lowest power"
  ],
  "performanceState": 0
})";

// The position in the array becomes the frequency type that the client asks for.
void loadFrequencies(json_t *root, BoardErrors &errors) {
    json_t *list = readArray(root, "cpuFrequencies", "", errors);
    size_t i;
    json_t *value;
    json_array_foreach(list, i, value) {
        std::string path = "cpuFrequencies[" + std::to_string(i) + "]";
        // The client passes the type as an int8_t, so index 127 is the last it can name. Leaving
        // the loop gives one error rather than one for each further entry.
        if (i > INT8_MAX) {
            errors.add(path, "frequency types go from 0 to 127");
            break;
        }
        // The range is tested on the 64-bit value, before the cast below could cut it.
        if (!json_is_integer(value) || json_integer_value(value) < 0 ||
            json_integer_value(value) > INT32_MAX) {
            errors.add(path, "expected an integer from 0 to 2147483647");
            continue;
        }
        board.frequencies.push_back(static_cast<int32_t>(json_integer_value(value)));
    }
}

void loadModules(json_t *root, BoardErrors &errors) {
    json_t *list = readArray(root, "memoryModules", "", errors);
    size_t i;
    json_t *value;
    json_array_foreach(list, i, value) {
        std::string path = "memoryModules[" + std::to_string(i) + "]";
        if (i > INT8_MAX) {
            errors.add(path, "module numbers go from 0 to 127");
            break;
        }
        // A module is added even when `writeRecord` found mistakes in it, so the modules after it
        // keep their numbers.
        MemoryModuleRecord module{};
        writeRecord(module, value, path, errors);
        board.modules.push_back(module);
    }
}

// The position in the array is the state number, and gaps stay gaps: ["a", null, "c"] sets bits 0
// and 2, a mask of 5.
void loadStates(json_t *root, BoardErrors &errors) {
    json_t *list = readArray(root, "performanceStates", "", errors);
    size_t i;
    json_t *value;
    json_array_foreach(list, i, value) {
        std::string path = "performanceStates[" + std::to_string(i) + "]";
        if (i >= kMaxStates) {
            errors.add(path, "performance states go from 0 to 31");
            break;
        }
        if (json_is_null(value)) continue;  // a state number the board lacks
        if (!json_is_string(value)) {
            errors.add(path, "expected a string or null");
            continue;
        }
        // The description and its zero byte fill the client's buffer at most.
        if (json_string_length(value) >= kDescriptionSize) {
            errors.add(path, "a description holds at most 127 bytes");
            continue;
        }
        board.states[i] = json_string_value(value);
        board.statesMask |= uint32_t{1} << i;
    }
    // Read after the list, because the check below needs the finished mask.
    int64_t state =
        readInteger(root, "performanceState", 0, 0, int64_t{kMaxStates} - 1, "", errors);
    // A board without states skips the check; `getState` then refuses whatever number is stored.
    if (board.statesMask && !(board.statesMask >> state & 1))
        errors.add("performanceState", "names no state of performanceStates");
    board.state = static_cast<uint32_t>(state);
}

// The reset comes first because the loaders append to vectors and add bits to the mask; without it
// a second load would mix two boards.
void load(json_t *root, BoardErrors &errors) {
    board = {};
    writeRecord(board.cpu, json_object_get(root, "cpuInfo"), "cpuInfo", errors);
    loadFrequencies(root, errors);
    board.performance =
        static_cast<int8_t>(readInteger(root, "cpuPerformance", 100, 0, 100, "", errors));
    writeRecord(board.memory, json_object_get(root, "memoryInfo"), "memoryInfo", errors);
    board.memFreeSwing = readInteger(root, "memFreeSwing", 0, 0, INT32_MAX, "", errors);
    loadModules(root, errors);
    loadStates(root, errors);
}

// The range test must come before the shift: the number may come straight from the client, and
// shifting a 32-bit value by 32 or more is undefined.
bool isState(uint32_t state) {
    return state < kMaxStates && (board.statesMask >> state & 1);
}

uint32_t cpuInfo(CpuInfoRecord *info) {
    *info = board.cpu;
    return 0;
}

uint32_t cpuFreq(int8_t freqType, int32_t *frequency) {
    if (freqType < 0 || static_cast<size_t>(freqType) >= board.frequencies.size())
        return SIM_NO_DEVICE;
    // 64 bits hold the product: 2147483647 * 100 would overflow an int32_t. The percentage is at
    // most 100, so the result fits again.
    int64_t value = board.frequencies[static_cast<size_t>(freqType)];
    // Only type 0 is scaled, with the fraction cut off: 1700 at 33 percent gives 561. The other
    // types keep the board's value.
    if (freqType == 0) value = value * board.performance / 100;
    *frequency = static_cast<int32_t>(value);
    return 0;
}

uint32_t getPerformance(int8_t *percentage) {
    *percentage = board.performance;
    return 0;
}

uint32_t setPerformance(int8_t percentage) {
    // A refused value leaves the old percentage in place. The limits also keep the clock in
    // `cpuFreq` from going negative or past its board value.
    if (percentage < 0 || percentage > 100) return SIM_BAD_VALUE;
    board.performance = percentage;
    return 0;
}

uint32_t memoryInfo(MemoryInfoRecord *info) {
    *info = board.memory;
    // Free memory drifts smoothly around the board's value, within the total.
    double phase = 2 * std::numbers::pi * secondsSinceInit() / kMemFreePeriod;
    // With 1320 free and a swing of 48, the reading is 1368 after 30 seconds, a quarter of the
    // period, and 1272 after 90. `board.memory` itself stays unchanged, so the drift does not add
    // up.
    int64_t free = board.memory.memFree +
                   std::llround(static_cast<double>(board.memFreeSwing) * std::sin(phase));
    // `std::clamp` needs its lower bound to be no greater than its upper one, so a negative total
    // counts as 0.
    int64_t total = std::max<int64_t>(board.memory.memTotal, 0);
    info->memFree = static_cast<int32_t>(std::clamp<int64_t>(free, 0, total));
    return 0;
}

uint32_t moduleCount(int32_t *count) {
    *count = static_cast<int32_t>(board.modules.size());
    return 0;
}

uint32_t moduleInfo(int8_t moduleNr, MemoryModuleRecord *module) {
    // The pointer leads into the board's vector; the client gets a copy of the record.
    const MemoryModuleRecord *found = deviceAt(board.modules, moduleNr);
    if (!found) return SIM_NO_DEVICE;
    *module = *found;
    return 0;
}

uint32_t stateCaps(uint32_t *statesMask) {
    *statesMask = board.statesMask;
    return 0;
}

uint32_t getState(uint32_t *state) {
    // Without states the stored 0 would name one that does not exist.
    if (!board.statesMask) return SIM_NO_DEVICE;
    *state = board.state;
    return 0;
}

// Changes the number alone. The core clock in `cpuFreq` follows the percentage, not the state.
uint32_t setState(uint32_t state) {
    if (!isState(state)) return SIM_NO_DEVICE;
    board.state = state;
    return 0;
}

uint32_t stateDescription(uint32_t state, uint8_t *description) {
    // The state is checked before the buffer, so an unknown state with a null buffer gives
    // SIM_NO_DEVICE.
    if (!isState(state)) return SIM_NO_DEVICE;
    if (!description) return SIM_BAD_VALUE;
    // The optional holds a text here, since `isState` found its bit in the mask.
    const std::string &text = *board.states[state];
    // The extra byte is the closing zero. Loading admits at most 127 bytes of text, so at most 128
    // are written.
    std::memcpy(description, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

// A const object at namespace scope is private to its file by default. Declaring it extern first
// lets the list of families refer to it.
extern const SimFamily cpuMemoryFamily;
const SimFamily cpuMemoryFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

// `zero` goes to `enter` with the rest, but `cpuInfo` takes just the arguments after it; the other
// entry points work the same way.
uint32_t TolviGetCpuInfo(uint32_t zero, CpuInfoRecord *info) {
    return enter<cpuInfo>(__func__, {In, Rec}, zero, info);
}

uint32_t TolviGetCpuFreq(uint32_t zero, int8_t freqType, int32_t *frequency) {
    return enter<cpuFreq>(__func__, {In, In, Out}, zero, freqType, frequency);
}

uint32_t TolviGetCpuPerformance(uint32_t zero, int8_t *percentage) {
    return enter<getPerformance>(__func__, {In, Out}, zero, percentage);
}

uint32_t TolviSetCpuPerformance(uint32_t zero, int8_t percentage) {
    return enter<setPerformance>(__func__, {In, In}, zero, percentage);
}

uint32_t TolviGetMemoryInfo(uint32_t zero, MemoryInfoRecord *info) {
    return enter<memoryInfo>(__func__, {In, Rec}, zero, info);
}

uint32_t TolviGetMemoryModuleCount(uint32_t zero, int32_t *count) {
    return enter<moduleCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetMemoryModuleInfo(uint32_t zero, int8_t moduleNr, MemoryModuleRecord *module) {
    return enter<moduleInfo>(__func__, {In, In, Rec}, zero, moduleNr, module);
}

uint32_t TolviPerformanceStateCaps(uint32_t zero, uint32_t *statesMask) {
    return enter<stateCaps>(__func__, {In, Out}, zero, statesMask);
}

uint32_t TolviGetPerformanceState(uint32_t zero, uint32_t *state) {
    return enter<getState>(__func__, {In, Out}, zero, state);
}

uint32_t TolviSetPerformanceState(uint32_t zero, uint32_t state) {
    return enter<setState>(__func__, {In, In}, zero, state);
}

// No argument gives the buffer's length, so its kind carries a fixed size.
uint32_t TolviGetPerformanceStateDescription(uint32_t zero, uint32_t state, uint8_t *description) {
    return enter<stateDescription>(__func__, {In, In, ReadFixed(TOLVI_TEXT_FIELD_SIZE)}, zero,
                                   state, description);
}

}  // extern "C"
