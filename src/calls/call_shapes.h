// Call rows: each call declared once, as the library function it runs and
// that function's arguments in order.
//
//   TOLVI_CALL(TolviGetFanSpeed, param<int32_t>("fanNr"), out<uint8_t>("pwm"),
//              out<int32_t>("rpm"))
//
// reads: the call "TolviGetFanSpeed" takes one parameter entry "fanNr", passes
// its low 32 bits as a signed 32-bit integer, and reports "pwm" (unsigned
// 8-bit) then "rpm" (signed 32-bit) from the storage it hands the library. The
// leading 0 of every library call is implied. Each argument names the C type
// it is passed as; the row does not compile unless those types are exactly the
// library function's, so the narrowing is checked against the header.
//
// One engine (runCall) runs every row, in the order of steps that every call
// shares: the parameter-count check; every integer parameter read, in position
// order, into one bad-parameter flag; then, in argument order, each buffer's
// length test and its buffer; the flag; the one library call; and for a
// reporting status the outputs, in argument order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "json_ptr.h"
#include "record_layouts.h"
#include "tolvice.h"

namespace tolvi {

constexpr uint32_t MAX_LIST_RECORDS = 512;
constexpr uint32_t MAX_DATA_LENGTH = 262144;

enum class ArgKind : uint8_t {
    Param,        // integer parameter, narrowed to the argument's C type
    Count,        // record count of a list; above MAX_LIST_RECORDS gives 12
    Length,       // byte length of a buffer, tested by its LengthRule
    InOutLength,  // a Length passed by pointer; the library returns the length it used
    Out,          // scalar that the library writes
    Record,       // one record that the library fills
    RecordList,   // `count` records that the library fills
    WriteData,    // bytes for the library: base64 text, or JSON null for none
    ReadData,     // bytes from the library
    ReadRequest,  // ReadData whose parameter only says, by JSON null, not to read
};

enum class LengthRule : uint8_t {
    None,      // block lengths: cut to 8 bits, never refused
    Signed,    // storage: negative gives 1, above MAX_DATA_LENGTH gives 12
    Unsigned,  // bus transfers: above MAX_DATA_LENGTH as unsigned gives 12
};

struct Arg {
    ArgKind kind;
    FieldType type = FieldType::S32;       // of integers, counts, lengths and outs
    const char *name = nullptr;            // parameter name, or output name
    LengthRule rule = LengthRule::None;    // of lengths
    const RecordLayout *layout = nullptr;  // of records
    const char *lengthName = nullptr;      // buffers: the argument that holds the length
    uint32_t fixedLength = 0;              // buffers of a fixed size
    int8_t lengthArg = -1;                 // lengthName resolved to an argument index
};

// An Arg that the library receives as the C type `C`.
template <typename C>
struct TypedArg {
    Arg arg;
};

// ---- the arguments of a row -------------------------------------------------

template <typename T>
consteval TypedArg<T> param(const char *name) {
    return {{ArgKind::Param, integerTypeOf<T>(), name}};
}
template <typename T>
consteval TypedArg<T *> out(const char *name) {
    return {{ArgKind::Out, integerTypeOf<T>(), name}};
}
template <typename R>
consteval TypedArg<R *> record(const char *name) {
    return {{.kind = ArgKind::Record, .name = name, .layout = &layoutOf<R>()}};
}
template <typename R>
consteval TypedArg<R *> records(const char *name, const char *countName) {
    return {{.kind = ArgKind::RecordList,
             .name = name,
             .layout = &layoutOf<R>(),
             .lengthName = countName}};
}
consteval TypedArg<int32_t> count(const char *name) {
    return {{ArgKind::Count, FieldType::S32, name}};
}
consteval TypedArg<int32_t> storageLength(const char *name) {
    return {{ArgKind::Length, FieldType::S32, name, LengthRule::Signed}};
}
consteval TypedArg<uint32_t> busLength(const char *name) {
    return {{ArgKind::Length, FieldType::U32, name, LengthRule::Unsigned}};
}
consteval TypedArg<uint32_t *> busLengthInOut(const char *name) {
    return {{ArgKind::InOutLength, FieldType::U32, name, LengthRule::Unsigned}};
}
consteval TypedArg<uint8_t> blockLength(const char *name) {
    return {{ArgKind::Length, FieldType::U8, name, LengthRule::None}};
}
consteval TypedArg<uint8_t *> blockLengthInOut(const char *name) {
    return {{ArgKind::InOutLength, FieldType::U8, name, LengthRule::None}};
}
consteval TypedArg<const uint8_t *> writeData(const char *name, const char *lengthName) {
    return {{.kind = ArgKind::WriteData, .name = name, .lengthName = lengthName}};
}
consteval TypedArg<uint8_t *> readData(const char *name, const char *lengthName) {
    return {{.kind = ArgKind::ReadData, .name = name, .lengthName = lengthName}};
}
consteval TypedArg<uint8_t *> readData(const char *name, uint32_t fixedLength) {
    return {{.kind = ArgKind::ReadData, .name = name, .fixedLength = fixedLength}};
}
consteval TypedArg<uint8_t *> readRequest(const char *outputName, const char *lengthName) {
    return {{.kind = ArgKind::ReadRequest, .name = outputName, .lengthName = lengthName}};
}

// ---- rows -------------------------------------------------------------------

constexpr size_t kMaxArgs = 8;

// What one argument slot passes: an integer (narrowed when passed) or a pointer.
struct Slot {
    int64_t value = 0;
    void *pointer = nullptr;
};

using LibraryInvoker = uint32_t (*)(const Slot *slots);

struct CallRow {
    const char *name;
    LibraryInvoker invoke;
    std::array<Arg, kMaxArgs> args;
    uint8_t argCount;
    uint8_t paramCount;  // entries of the parameter array
};

constexpr bool takesParameter(ArgKind kind) {
    switch (kind) {
        case ArgKind::Param:
        case ArgKind::Count:
        case ArgKind::Length:
        case ArgKind::InOutLength:
        case ArgKind::WriteData:
        case ArgKind::ReadRequest:
            return true;
        default:
            return false;
    }
}

namespace detail {

template <typename T>
T fromSlot(const Slot &slot) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(slot.pointer);
    else
        return static_cast<T>(slot.value);  // the narrowing: keeps the low bits
}

template <auto Fn, typename... C, size_t... I>
uint32_t invokeAt(const Slot *slots, std::index_sequence<I...>) {
    return Fn(0, fromSlot<C>(slots[I])...);
}

template <auto Fn, typename... C>
uint32_t invokeLibrary(const Slot *slots) {
    return invokeAt<Fn, C...>(slots, std::index_sequence_for<C...>{});
}

consteval bool sameText(const char *a, const char *b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

}  // namespace detail

template <auto Fn, typename... C>
consteval CallRow call(const char *name, TypedArg<C>... typed) {
    static_assert(std::is_same_v<decltype(Fn), uint32_t (*)(uint32_t, C...)>,
                  "the row's arguments are not the library function's");
    static_assert(sizeof...(C) <= kMaxArgs);
    CallRow row{name, &detail::invokeLibrary<Fn, C...>, {typed.arg...}, sizeof...(C), 0};
    for (size_t i = 0; i < row.argCount; i++) {
        Arg &arg = row.args[i];
        if (takesParameter(arg.kind)) row.paramCount++;
        if (!arg.lengthName) continue;
        for (size_t j = 0; j < row.argCount; j++) {
            ArgKind k = row.args[j].kind;
            bool isLength =
                k == ArgKind::Count || k == ArgKind::Length || k == ArgKind::InOutLength;
            if (isLength && detail::sameText(row.args[j].name, arg.lengthName))
                arg.lengthArg = static_cast<int8_t>(j);
        }
        if (arg.lengthArg < 0) throw "a buffer names no length argument of its row";
    }
    return row;
}

// A row for library function `fn`: its call bears the function's name.
#define TOLVI_CALL(fn, ...) ::tolvi::call<&fn>(#fn __VA_OPT__(, ) __VA_ARGS__)

// Runs one call: the result object, or the parameter-count error object.
JsonPtr runCall(const CallRow &row, json_t *data);

}  // namespace tolvi
