// The simulated hardware access library: how each exported function is put
// together.
//
// Every function of tolvice.h is defined once, in its family's file, as
//
//   uint32_t TolviGetFanSpeed(uint32_t zero, int32_t fanNr, uint8_t *pwm, int32_t *rpm) {
//       return sim::enter<fanSpeed>(__func__, {In, In, Out, Out}, zero, fanNr, pwm, rpm);
//   }
//
// The list describes each C argument (the leading 0 included): what the
// library reads and what it writes. From that description alone come the
// trace line and the injected outputs; the model function (`fanSpeed`, which
// gets the arguments after the 0) only simulates the board. A family that is
// not modelled passes `nullptr` and answers SIM_NO_DEVICE.
#pragma once

#include <jansson.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "record_layouts.h"
#include "tolvice.h"

namespace sim {

using tolvi::FieldType;
using tolvi::RecordLayout;

// The simulator's own status for an index that names no simulated device.
constexpr uint32_t SIM_NO_DEVICE = 65538;
// A value that the simulated device does not take (a direction a pin lacks, a
// time-out beyond the watchdog's longest).
constexpr uint32_t SIM_BAD_VALUE = 65539;
// An absent buffer (a null pointer) where the call has bytes to move.
constexpr uint32_t SIM_NO_BUFFER = 65540;
// A board state that could not be saved (a storage area's file).
constexpr uint32_t SIM_WRITE_FAILED = 65541;
// TolviLibInitialize with a board file that cannot be used.
constexpr uint32_t SIM_BAD_BOARD = 1;

enum class Kind : uint8_t {
    In,     // an integer the library receives
    Out,    // storage for a scalar the library writes
    Rec,    // storage for one record
    List,   // storage for `link` records
    Write,  // bytes the library reads: `link` bytes
    Read,   // bytes the library writes: `link` bytes, or `fixed`
    InOut,  // a length: a buffer's size on entry, the bytes placed on return
};

struct ArgDesc {
    Kind kind;
    int8_t link = -1;    // the argument that holds the count or length
    uint16_t fixed = 0;  // a buffer of a fixed size
};

constexpr ArgDesc In{Kind::In};
constexpr ArgDesc Out{Kind::Out};
constexpr ArgDesc Rec{Kind::Rec};
constexpr ArgDesc InOut{Kind::InOut};
// Arguments count from 0, the leading 0 of every function.
constexpr ArgDesc List(int countArg) {
    return {Kind::List, static_cast<int8_t>(countArg)};
}
constexpr ArgDesc Write(int lengthArg) {
    return {Kind::Write, static_cast<int8_t>(lengthArg)};
}
constexpr ArgDesc Read(int lengthArg) {
    return {Kind::Read, static_cast<int8_t>(lengthArg)};
}
constexpr ArgDesc ReadFixed(uint16_t size) {
    return {Kind::Read, -1, size};
}

// One argument of one call, as the library received it.
struct ArgView {
    ArgDesc desc;
    FieldType type = FieldType::U8;        // of integers and of scalar storage
    const RecordLayout *layout = nullptr;  // of records
    int64_t value = 0;                     // an integer argument
    void *pointer = nullptr;               // storage or a buffer
};

using CallView = std::span<const ArgView>;

template <typename T>
ArgView viewOf(ArgDesc desc, T arg) {
    ArgView view{desc};
    if constexpr (std::is_integral_v<T>) {
        view.type = tolvi::integerTypeOf<T>();
        view.value = arg;
    } else {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        view.pointer = const_cast<Pointee *>(arg);
        if constexpr (std::is_integral_v<Pointee>)
            view.type = tolvi::integerTypeOf<Pointee>();
        else
            view.layout = &tolvi::layoutOf<Pointee>();
    }
    return view;
}

// The number of bytes (or records, for a List) that argument `i` covers.
size_t extentOf(CallView call, size_t i);

// ---- the library's shared machinery -------------------------------------

// Held for the whole of every call: the board model is one state, and the
// trace keeps one line per call.
std::mutex &boardMutex();

// The trace line of a call, made on entry (an in/out length as it came in).
std::string traceLine(const char *name, CallView call);
void writeTrace(const std::string &line);

// When the board injects `name`: writes its out values and gives its status.
bool injected(const char *name, CallView call, uint32_t &status);

// Lets a watchdog that expired since the last call act (sim/watchdog.cpp):
// the board notices the time that has passed on each call.
void checkWatchdog();

template <auto Model, typename... A>
uint32_t enter(const char *name, const std::array<ArgDesc, sizeof...(A) + 1> &desc, uint32_t zero,
               A... args) {
    std::array<ArgView, sizeof...(A) + 1> views;
    size_t i = 0;
    views[i] = viewOf(desc[i], zero), i++;
    ((views[i] = viewOf(desc[i], args), i++), ...);

    std::lock_guard lock(boardMutex());
    checkWatchdog();
    std::string line = traceLine(name, views);
    uint32_t status;
    if (!injected(name, views, status)) {
        if constexpr (std::is_same_v<decltype(Model), std::nullptr_t>)
            status = SIM_NO_DEVICE;
        else
            status = Model(args...);
    }
    writeTrace(line);
    return status;
}

// ---- the board ---------------------------------------------------------

// What a problem in a board description is reported with.
struct BoardErrors {
    std::string text;  // one line per problem
    void add(const std::string &path, const char *problem);
};

// A family of the simulated board: its part of the demo board (a JSON object
// text; a board file overrides it member by member), and how it takes its
// state from the board description. Both run with the board lock held.
struct SimFamily {
    const char *demo = "{}";
    void (*load)(json_t *board, BoardErrors &errors) = nullptr;
};

// Stores a JSON value as library storage of `type`: a number in its C type
// (the low bits), a text field from a string or {"base64": text}, raw bytes
// from base64.
void storeValue(FieldType type, void *p, json_t *value, const std::string &path,
                BoardErrors &errors);

// Fills a record from an object keyed by the field names of the replies;
// fields the object leaves out keep what they held.
void writeRecord(const RecordLayout &layout, void *record, json_t *object, const std::string &path,
                 BoardErrors &errors);

template <typename R>
void writeRecord(R &record, json_t *object, const std::string &path, BoardErrors &errors) {
    writeRecord(tolvi::layoutOf<R>(), &record, object, path, errors);
}

// An integer member, or `fallback` when the object does not have it.
int64_t readInteger(json_t *object, const char *key, int64_t fallback, const std::string &path,
                    BoardErrors &errors);
// The same, refused unless it lies from `min` to `max`.
int64_t readInteger(json_t *object, const char *key, int64_t fallback, int64_t min, int64_t max,
                    const std::string &path, BoardErrors &errors);
// A string member, or `fallback` when the object does not have it.
std::string readText(json_t *object, const char *key, const std::string &fallback,
                     const std::string &path, BoardErrors &errors);
// A base64 member as bytes; false, leaving `bytes` alone, when it is absent or
// not base64 (which is reported).
bool readBytes(json_t *object, const char *key, std::vector<uint8_t> &bytes,
               const std::string &path, BoardErrors &errors);
// An array member (an absent one is empty); its elements are the caller's.
json_t *readArray(json_t *object, const char *key, const std::string &path, BoardErrors &errors);

// The buses of a family member such as "i2c": {"buses": [{"devices": [...]}]},
// with `listKey` naming the list; at most 255 of them. Calls `device` with the
// bus index, each device object and its path; returns the number of buses.
using DeviceReader = std::function<void(size_t bus, json_t *device, const std::string &path)>;
size_t readBuses(json_t *board, const char *key, const char *listKey, const DeviceReader &device,
                 BoardErrors &errors);

// The records of an array member, each filled from its object; an absent
// member gives none.
template <typename R>
std::vector<R> loadRecords(json_t *board, const char *key, BoardErrors &errors) {
    std::vector<R> records;
    json_t *list = readArray(board, key, "", errors);
    for (size_t i = 0; i < json_array_size(list); i++) {
        R record{};
        writeRecord(record, json_array_get(list, i), key + ("[" + std::to_string(i) + "]"), errors);
        records.push_back(record);
    }
    return records;
}

// A list call's model: the first min(count, size) records of `source` into
// the caller's buffer; the rest of it stays as it was.
template <typename R>
uint32_t fillList(const std::vector<R> &source, R *out, int32_t count) {
    if (!out || count <= 0) return 0;
    size_t n = std::min(source.size(), static_cast<size_t>(count));
    std::copy_n(source.begin(), n, out);
    return 0;
}

// The device that a client's number names, or null when it names none.
template <typename T>
T *deviceAt(std::vector<T> &devices, int64_t nr) {
    if (nr < 0 || nr >= static_cast<int64_t>(devices.size())) return nullptr;
    return &devices[static_cast<size_t>(nr)];
}
template <typename T>
const T *deviceAt(const std::vector<T> &devices, int64_t nr) {
    return deviceAt(const_cast<std::vector<T> &>(devices), nr);
}

// Seconds since the last TolviLibInitialize: simulated readings move with it.
double secondsSinceInit();

// Counts one more boot, as a board does after a watchdog reset.
void countBoot();

}  // namespace sim
