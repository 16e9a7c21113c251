#include "call_shapes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base64.h"
#include "envelope.h"

namespace tolvi {
namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// A zero-filled heap buffer; none when the allocation failed.
struct Buffer {
    std::unique_ptr<uint8_t, FreeDeleter> bytes;
    size_t size = 0;
};

Buffer allocate(size_t size) {
    // One byte at least, so that an empty buffer is still a buffer.
    return {std::unique_ptr<uint8_t, FreeDeleter>(
                static_cast<uint8_t *>(std::calloc(std::max<size_t>(size, 1), 1))),
            size};
}

// Everything one run of a call owns, slot by slot.
struct CallState {
    std::array<Slot, kMaxArgs> slots{};
    std::array<int64_t, kMaxArgs> given{};  // integer parameters as they arrived
    std::array<size_t, kMaxArgs> position{};
    std::array<bool, kMaxArgs> tested{};
    std::array<uint64_t, kMaxArgs> scalar{};  // storage of outs and in/out lengths
    std::array<Buffer, kMaxArgs> buffers;
};

bool isInteger(ArgKind kind) {
    return kind == ArgKind::Param || kind == ArgKind::Count || kind == ArgKind::Length ||
           kind == ArgKind::InOutLength;
}

JsonPtr statusOnly(uint32_t status) {
    return makeResult(status, JsonPtr(json_array()));
}

// The length test of a Count or Length argument: 0 when it passes, else the
// status that decides the call. `size` receives the buffer size in bytes.
uint32_t testLength(const Arg &arg, int64_t given, size_t &size) {
    if (arg.kind == ArgKind::Count) {
        uint32_t n = static_cast<uint32_t>(given);
        if (n > MAX_LIST_RECORDS) return STATUS_TOO_LARGE;
        size = n;
        return 0;
    }
    switch (arg.rule) {
        case LengthRule::None:
            size = static_cast<uint8_t>(given);
            return 0;
        case LengthRule::Signed: {
            int32_t n = static_cast<int32_t>(given);
            if (n < 0) return STATUS_ERROR;
            if (static_cast<uint32_t>(n) > MAX_DATA_LENGTH) return STATUS_TOO_LARGE;
            size = static_cast<size_t>(n);
            return 0;
        }
        case LengthRule::Unsigned: {
            uint32_t n = static_cast<uint32_t>(given);
            if (n > MAX_DATA_LENGTH) return STATUS_TOO_LARGE;
            size = n;
            return 0;
        }
    }
    return STATUS_ERROR;
}

// The byte size of the buffer of `arg`, after its length test.
uint32_t bufferSize(const CallRow &row, CallState &st, size_t i, size_t &size) {
    const Arg &arg = row.args[i];
    if (arg.lengthArg < 0) {
        size = arg.fixedLength;
        return 0;
    }
    size_t j = static_cast<size_t>(arg.lengthArg);
    size_t length = 0;
    uint32_t status = testLength(row.args[j], st.given[j], length);
    if (status) return status;
    if (!st.tested[j] && row.args[j].kind == ArgKind::InOutLength) {
        // The library receives the requested length and writes back the one it used.
        storeInteger(row.args[j].type, &st.scalar[j], static_cast<int64_t>(length));
        st.slots[j].pointer = &st.scalar[j];
    }
    st.tested[j] = true;
    size = arg.kind == ArgKind::RecordList ? length * arg.layout->size : length;
    return 0;
}

JsonPtr fieldToJson(const Field &field, const uint8_t *record) {
    const uint8_t *p = record + field.offset;
    switch (field.type) {
        case FieldType::Text:
            return textToJson(reinterpret_cast<const char *>(p), TOLVI_TEXT_FIELD_SIZE);
        case FieldType::F32: {
            float value;
            std::memcpy(&value, p, sizeof value);
            return JsonPtr(json_real(value));
        }
        case FieldType::Raw6:
            return binaryToJson(p, 6);
        default:
            return JsonPtr(json_integer(loadInteger(field.type, p)));
    }
}

JsonPtr recordToJson(const RecordLayout &layout, const uint8_t *record) {
    JsonPtr entries(json_array());
    for (const Field &field : layout.fields)
        addOutput(entries.get(), field.name, fieldToJson(field, record));
    return entries;
}

JsonPtr recordListToJson(const RecordLayout &layout, const Buffer &buffer) {
    JsonPtr list(json_array());
    for (size_t offset = 0; offset + layout.size <= buffer.size; offset += layout.size) {
        JsonPtr record = recordToJson(layout, buffer.bytes.get() + offset);
        json_array_append(list.get(), record.get());
    }
    return list;
}

// The bytes a read returned, as the JSON of binaryToJson. The buffer goes as
// soon as their text is made: a whole transfer is then held twice at most on
// the way (text and JSON string), not three times.
JsonPtr releaseReadData(Buffer &buffer, size_t length) {
    if (!buffer.bytes || length == 0) return binaryToJson(nullptr, 0);
    std::string text = base64Encode({buffer.bytes.get(), length});
    buffer.bytes.reset();
    // Base64 text is ASCII: no need to check it as UTF-8.
    return JsonPtr(json_stringn_nocheck(text.data(), text.size()));
}

// The length that an in/out length returned, never more than its buffer holds.
size_t returnedLength(const CallRow &row, const CallState &st, size_t j, size_t bufferSize) {
    auto returned = static_cast<size_t>(loadInteger(row.args[j].type, &st.scalar[j]));
    return std::min(returned, bufferSize);
}

void addOutputs(const CallRow &row, CallState &st, json_t *outs) {
    for (size_t i = 0; i < row.argCount; i++) {
        const Arg &arg = row.args[i];
        Buffer &buffer = st.buffers[i];
        switch (arg.kind) {
            case ArgKind::Out:
                addOutput(outs, arg.name,
                          JsonPtr(json_integer(loadInteger(arg.type, &st.scalar[i]))));
                break;
            case ArgKind::Record:
                addOutput(outs, arg.name, recordToJson(*arg.layout, buffer.bytes.get()));
                break;
            case ArgKind::RecordList:
                addOutput(outs, arg.name, recordListToJson(*arg.layout, buffer));
                break;
            case ArgKind::ReadData:
            case ArgKind::ReadRequest: {
                size_t length = buffer.size;
                if (arg.lengthArg >= 0 && row.args[arg.lengthArg].kind == ArgKind::InOutLength)
                    length = returnedLength(row, st, arg.lengthArg, buffer.size);
                addOutput(outs, arg.name, releaseReadData(buffer, length));
                break;
            }
            case ArgKind::InOutLength: {
                // Reported as its buffer's share: the ReadData that names it.
                size_t size = 0;
                for (size_t k = 0; k < row.argCount; k++)
                    if (row.args[k].lengthArg == static_cast<int8_t>(i)) size = st.buffers[k].size;
                uint32_t length = static_cast<uint32_t>(returnedLength(row, st, i, size));
                addOutput(outs, arg.name, JsonPtr(json_integer(length)));
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

JsonPtr runCall(const CallRow &row, json_t *data) {
    if (JsonPtr error = checkParamCount(data, row.paramCount)) return error;
    CallState st;
    bool bad = false;

    // Every integer parameter, in position order, before any is judged.
    size_t next = 0;
    for (size_t i = 0; i < row.argCount; i++) {
        const Arg &arg = row.args[i];
        if (!takesParameter(arg.kind)) continue;
        st.position[i] = next++;
        if (isInteger(arg.kind))
            st.slots[i].value = st.given[i] = getIntParam(data, st.position[i], arg.name, bad);
    }

    // Limits and buffers, in argument order: a limit that is not met decides the
    // status before any bad parameter does.
    for (size_t i = 0; i < row.argCount; i++) {
        const Arg &arg = row.args[i];
        switch (arg.kind) {
            case ArgKind::Out:
                st.slots[i].pointer = &st.scalar[i];
                break;
            case ArgKind::Record:
            case ArgKind::RecordList:
            case ArgKind::WriteData:
            case ArgKind::ReadData:
            case ArgKind::ReadRequest: {
                size_t size = arg.kind == ArgKind::Record ? arg.layout->size : 0;
                if (arg.kind != ArgKind::Record) {
                    if (uint32_t status = bufferSize(row, st, i, size)) return statusOnly(status);
                }
                bool absent =
                    (arg.kind == ArgKind::WriteData || arg.kind == ArgKind::ReadRequest) &&
                    isNullParam(data, st.position[i]);
                if (absent) break;
                st.buffers[i] = allocate(size);
                uint8_t *bytes = st.buffers[i].bytes.get();
                if (!bytes) {
                    // A data buffer that cannot be had goes to the library as absent;
                    // records are never read from a buffer that does not exist.
                    if (arg.kind == ArgKind::Record || arg.kind == ArgKind::RecordList)
                        return statusOnly(STATUS_ERROR);
                    st.buffers[i].size = 0;
                    break;
                }
                if (arg.kind == ArgKind::WriteData)
                    getBinaryParam(data, st.position[i], arg.name, {bytes, size}, bad);
                st.slots[i].pointer = bytes;
                break;
            }
            default:
                break;
        }
    }
    if (bad) return statusOnly(STATUS_BAD_PARAMETER);

    uint32_t status = row.invoke(st.slots.data());
    JsonPtr outs(json_array());
    if (isReportingStatus(status)) addOutputs(row, st, outs.get());
    return makeResult(status, std::move(outs));
}

}  // namespace tolvi
