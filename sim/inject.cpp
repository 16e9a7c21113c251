// Injected calls: a board description may fix what any function returns.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "json_ptr.h"
#include "sim_internal.h"

namespace sim {
namespace {

// Replaces the result of a call by what the board's "inject" object lists under the function's
// name. checkInjections tests the form of the entries while the board loads, and setInjections
// then keeps the object for injected to consult on each call. The out values can only be checked
// during a call, when the kinds and types of its arguments are known.
tolvi::JsonPtr injections;

// Only these kinds use up an entry of "out". For TolviI2cRead, entry 0 is `data` and entry 1 is
// `length`.
bool writesStorage(Kind kind) {
    return kind == Kind::Out || kind == Kind::Rec || kind == Kind::List || kind == Kind::Read ||
           kind == Kind::InOut;
}

// Bytes of a base64 text at the start of a buffer, never more than it holds.
void writeBytes(void *buffer, size_t size, json_t *value, const std::string &path,
                BoardErrors &errors) {
    if (!json_is_string(value)) return errors.add(path, "expected base64 text");
    std::string_view text(json_string_value(value), json_string_length(value));
    std::vector<uint8_t> bytes(tolvi::base64DecodedSize(text));
    size_t decoded = 0;
    if (tolvi::base64Decode(bytes, text, &decoded) != 0)
        return errors.add(path, "expected base64 text");
    // A shorter text leaves the rest of the buffer as it was. A null buffer gets this far so that
    // the text is still checked.
    if (buffer) std::memcpy(buffer, bytes.data(), std::min(decoded, size));
}

void writeOut(CallView call, size_t i, json_t *value, const std::string &path,
              BoardErrors &errors) {
    const ArgView &arg = call[i];
    if (!arg.pointer && arg.desc.kind != Kind::Read) return;
    switch (arg.desc.kind) {
        case Kind::Rec:
            return writeRecord(*arg.layout, arg.pointer, value, path, errors);
        case Kind::List: {
            if (!json_is_array(value)) return errors.add(path, "expected an array");
            // The smaller count wins: surplus values are ignored, surplus records stay untouched.
            size_t n = std::min(extentOf(call, i), json_array_size(value));
            for (size_t k = 0; k < n; k++)
                writeRecord(*arg.layout, static_cast<uint8_t *>(arg.pointer) + k * arg.layout->size,
                            json_array_get(value, k), path + "[" + std::to_string(k) + "]", errors);
            return;
        }
        case Kind::Read:
            return writeBytes(arg.pointer, extentOf(call, i), value, path, errors);
        default:
            return storeValue(arg.type, arg.pointer, value, path, errors);
    }
}

}  // namespace

void checkInjections(json_t *inject, BoardErrors &errors) {
    const char *name;
    json_t *entry;
    json_object_foreach(inject, name, entry) {
        std::string path = std::string("inject.") + name;
        if (!json_is_object(entry)) {
            errors.add(path, "expected an object");
            continue;
        }
        json_t *status = json_object_get(entry, "status");
        // Both signed and unsigned spellings are allowed: -1 and 4294967295 give the same 32-bit
        // status.
        if (status && (!json_is_integer(status) || json_integer_value(status) < INT32_MIN ||
                       json_integer_value(status) > UINT32_MAX))
            errors.add(path + ".status", "expected an integer from -2147483648 to 4294967295");
        json_t *out = json_object_get(entry, "out");
        if (out && !json_is_array(out)) errors.add(path + ".out", "expected an array");
    }
}

void setInjections(json_t *inject) {
    // Takes a reference of its own, because loadBoard releases the board on return. Null removes
    // all injections.
    injections.reset(json_incref(inject));
}

bool injected(const char *name, CallView call, uint32_t &status) {
    json_t *entry = json_object_get(injections.get(), name);
    // False leaves `status` and the arguments untouched.
    if (!entry) return false;
    // The out values in argument order; the board model is not touched.
    json_t *out = json_object_get(entry, "out");
    BoardErrors errors;
    size_t k = 0;
    for (size_t i = 0; i < call.size() && k < json_array_size(out); i++) {
        if (!writesStorage(call[i].desc.kind)) continue;
        json_t *value = json_array_get(out, k);
        std::string path = std::string("inject.") + name + ".out[" + std::to_string(k++) + "]";
        // A null entry skips its argument but still counts, so later values keep their places.
        if (!json_is_null(value)) writeOut(call, i, value, path, errors);
    }
    // A bad value is only reported; the call still returns the injected status.
    if (!errors.text.empty()) std::fprintf(stderr, "tolvice: %s", errors.text.c_str());
    // An entry without "status" yields 0, since Jansson returns 0 for a missing integer.
    status = static_cast<uint32_t>(json_integer_value(json_object_get(entry, "status")));
    return true;
}

}  // namespace sim
