// Values of a board description (and of injected outputs) into library storage.
#include <algorithm>
#include <string>
#include <vector>

#include "base64.h"
#include "sim.h"

namespace sim {

// Converts JSON values to the bytes and types the simulator stores, and gathers what is wrong as
// lines of text instead of stopping at the first problem. Records are written field by field from
// their layout through storeValue, while the read functions return single members, with a fallback
// where they have one. Each problem carries the path of its member, which callers build up as they
// go deeper, so reading can go on and one load can report several mistakes.
void BoardErrors::add(const std::string &path, const char *problem) {
    text += path + ": " + problem + "\n";
}

namespace {

// A top-level member's path is its bare key.
std::string memberPath(const std::string &path, const char *key) {
    // The path "batteries[0]" and the key "charge" give "batteries[0].charge".
    return path.empty() ? key : path + "." + key;
}

// The bytes of a base64 text, or false when it is not base64.
bool decodeBase64(json_t *value, std::vector<uint8_t> &bytes) {
    if (!json_is_string(value)) return false;
    std::string_view text(json_string_value(value), json_string_length(value));
    // Sized from the text first, to give the decoder room, then cut to the number of bytes it
    // really wrote. A failed decode leaves the vector resized, so callers must not use it then.
    bytes.resize(tolvi::base64DecodedSize(text));
    size_t decoded = 0;
    if (tolvi::base64Decode(bytes, text, &decoded) != 0) return false;
    bytes.resize(decoded);
    return true;
}

void writeText(uint8_t *field, json_t *value, const std::string &path, BoardErrors &errors) {
    std::vector<uint8_t> bytes;
    bool terminated = json_is_string(value);
    if (terminated) {
        const char *text = json_string_value(value);
        // Takes the length from the JSON string rather than from a terminator, so zero bytes
        // inside the text are kept.
        bytes.assign(text, text + json_string_length(value));
    } else if (!decodeBase64(json_object_get(value, "base64"), bytes)) {
        return errors.add(path, "expected a string or {\"base64\": text}");
    }
    // At most the field; a shorter string ends with a zero byte, while raw
    // bytes are written exactly as given, so a test can leave a field open.
    size_t n = std::min(bytes.size(), size_t{TOLVI_TEXT_FIELD_SIZE});
    // Longer input is cut without an error. Text that fills the field exactly gets no zero byte,
    // so readers of the field must stop at its size.
    std::copy_n(bytes.begin(), n, field);
    if (terminated && n < TOLVI_TEXT_FIELD_SIZE) field[n] = 0;
}

}  // namespace

// Writes one value at `p` in the form its field type asks for. A value of the wrong kind is
// reported and leaves the field as it was.
void storeValue(FieldType type, void *p, json_t *value, const std::string &path,
                BoardErrors &errors) {
    auto *bytes = static_cast<uint8_t *>(p);
    switch (type) {
        case FieldType::Text:
            return writeText(bytes, value, path, errors);
        case FieldType::Raw6: {
            std::vector<uint8_t> raw;
            if (!decodeBase64(value, raw)) return errors.add(path, "expected base64 text");
            // Bytes beyond the sixth are dropped, and shorter input leaves the rest of the field
            // unchanged.
            std::copy_n(raw.begin(), std::min<size_t>(raw.size(), 6), bytes);
            return;
        }
        case FieldType::F32: {
            if (!json_is_number(value)) return errors.add(path, "expected a number");
            float f = static_cast<float>(json_number_value(value));
            // Copied as bytes, since `p` is an untyped address inside a record and need not be
            // aligned for a float.
            std::memcpy(p, &f, sizeof f);
            return;
        }
        default:
            if (json_is_integer(value))
                return tolvi::storeInteger(type, p, json_integer_value(value));
            // A real number loses its fraction towards zero: 2.9 is stored as 2 and -2.9 as -2.
            if (json_is_real(value))
                return tolvi::storeInteger(type, p, static_cast<int64_t>(json_real_value(value)));
            return errors.add(path, "expected a number");
    }
}

// Goes through the layout and not through the object, so keys that the layout does not know are
// ignored without an error.
void writeRecord(const RecordLayout &layout, void *record, json_t *object, const std::string &path,
                 BoardErrors &errors) {
    if (!json_is_object(object)) return errors.add(path, "expected an object");
    for (const tolvi::Field &field : layout.fields) {
        json_t *value = json_object_get(object, field.name);
        // A missing member keeps what the record already holds. A JSON null is not missing: it
        // goes on to storeValue, which reports it.
        if (!value) continue;
        storeValue(field.type, static_cast<uint8_t *>(record) + field.offset, value,
                   path + "." + field.name, errors);
    }
}

int64_t readInteger(json_t *object, const char *key, int64_t fallback, const std::string &path,
                    BoardErrors &errors) {
    json_t *value = json_object_get(object, key);
    if (!value) return fallback;
    // A real such as 3.0 is refused too, as JSON integers and reals are separate types here.
    if (!json_is_integer(value)) {
        errors.add(memberPath(path, key), "expected an integer");
        return fallback;
    }
    return json_integer_value(value);
}

// Both limits are included, and a value outside them is replaced by the fallback, not moved to the
// nearest limit. With a range of 0 to 99 and a fallback of 20, 100 is reported and gives 20. The
// fallback itself is not checked.
int64_t readInteger(json_t *object, const char *key, int64_t fallback, int64_t min, int64_t max,
                    const std::string &path, BoardErrors &errors) {
    json_t *value = json_object_get(object, key);
    if (value && (!json_is_integer(value) || json_integer_value(value) < min ||
                  json_integer_value(value) > max)) {
        std::string problem =
            "expected an integer from " + std::to_string(min) + " to " + std::to_string(max);
        errors.add(memberPath(path, key), problem.c_str());
        return fallback;
    }
    return value ? json_integer_value(value) : fallback;
}

std::string readText(json_t *object, const char *key, const std::string &fallback,
                     const std::string &path, BoardErrors &errors) {
    json_t *value = json_object_get(object, key);
    if (!value) return fallback;
    if (!json_is_string(value)) {
        errors.add(memberPath(path, key), "expected a string");
        return fallback;
    }
    return std::string(json_string_value(value), json_string_length(value));
}

// False means either a missing member or a wrong one; only the second adds an error. In both cases
// `bytes` stays untouched, which is why decoding goes into a vector of its own.
bool readBytes(json_t *object, const char *key, std::vector<uint8_t> &bytes,
               const std::string &path, BoardErrors &errors) {
    json_t *value = json_object_get(object, key);
    if (!value) return false;
    std::vector<uint8_t> decoded;
    if (!decodeBase64(value, decoded)) {
        errors.add(memberPath(path, key), "expected base64 text");
        return false;
    }
    bytes = std::move(decoded);
    return true;
}

json_t *readArray(json_t *object, const char *key, const std::string &path, BoardErrors &errors) {
    // One shared empty array, created at the first call and kept for good, so callers can loop
    // over the result without a null test. They must neither change it nor release it, and a real
    // member likewise still belongs to its object.
    static json_t *const empty = json_array();
    json_t *value = json_object_get(object, key);
    if (!value) return empty;
    if (!json_is_array(value)) {
        errors.add(memberPath(path, key), "expected an array");
        return empty;
    }
    return value;
}

// Calls `device` with the bus number, the member and its path for each device that is an object.
// The result is the number of buses, including those reported as wrong.
size_t readBuses(json_t *board, const char *key, const char *listKey, const DeviceReader &device,
                 BoardErrors &errors) {
    json_t *family = json_object_get(board, key);
    if (!family) return 0;
    if (!json_is_object(family)) {
        errors.add(key, "expected an object");
        return 0;
    }
    json_t *buses = readArray(family, listKey, key, errors);
    // A list of 300 buses adds one error, and its first 255 are still read.
    size_t count = std::min<size_t>(json_array_size(buses), 255);
    if (json_array_size(buses) > count)
        errors.add(memberPath(key, listKey), "at most 255 are possible");
    for (size_t b = 0; b < count; b++) {
        std::string busPath = memberPath(key, listKey) + "[" + std::to_string(b) + "]";
        json_t *bus = json_array_get(buses, b);
        if (!json_is_object(bus)) {
            errors.add(busPath, "expected an object");
            // The skipped bus still counts, so the buses after it keep the numbers of their places
            // in the list.
            continue;
        }
        json_t *devices = readArray(bus, "devices", busPath, errors);
        for (size_t d = 0; d < json_array_size(devices); d++) {
            std::string path = busPath + ".devices[" + std::to_string(d) + "]";
            json_t *member = json_array_get(devices, d);
            if (json_is_object(member))
                device(b, member, path);
            else
                errors.add(path, "expected an object");
        }
    }
    return count;
}

}  // namespace sim
