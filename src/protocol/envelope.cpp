/*
 * Reads call parameters out of a JSON array and builds the JSON answers. The typed accessors go
 * through lookupParam, which yields null for whatever does not match, so a missing entry, a wrong
 * name and a wrong type all end in the same bad flag. Answers are built with json_pack.
 */
#include "envelope.h"

#include <cstring>

#include "base64.h"

namespace tolvi {
namespace {

// The "v" of the entry at `position` when it is an object named `name`.
json_t *lookupParam(json_t *data, size_t position, const char *name) {
    json_t *entry = json_array_get(data, position);  // null for a non-array or short array
    if (!json_is_object(entry)) return nullptr;
    json_t *value = json_object_get(entry, "v");
    json_t *id = json_object_get(entry, "i");
    // The type test on id must come before strcmp, since json_string_value gives null for a
    // non-string.
    if (!value || !json_is_string(id) || std::strcmp(json_string_value(id), name) != 0)
        return nullptr;
    // A name with an embedded zero byte is not the name.
    if (json_string_length(id) != std::strlen(name)) return nullptr;
    return value;
}

}  // namespace

JsonPtr checkParamCount(json_t *data, size_t expected) {
    size_t count = json_is_array(data) ? json_array_size(data) : 0;
    // A non-array counts as 0 entries, so it passes when 0 are expected.
    if (count == expected) return nullptr;
    if (count == 0) {
        // json_typeof reads through its pointer, so null data is reported as JSON_NULL instead.
        int type = data ? static_cast<int>(json_typeof(data)) : static_cast<int>(JSON_NULL);
        return JsonPtr(json_pack("{s:s, s:{s:i}}", "error", "parameters list is bad or empty",
                                 "errorMsg", "params type", type));
    }
    return JsonPtr(json_pack("{s:s, s:{s:I}}", "error", "wrong parameters nubmer", "errorMsg",
                             "expected", static_cast<json_int_t>(expected)));
}

int64_t getIntParam(json_t *data, size_t position, const char *name, bool &bad) {
    json_t *value = lookupParam(data, position, name);
    if (!json_is_integer(value)) {
        bad = true;
        // This 0 looks like a real 0; only the flag tells them apart.
        return 0;
    }
    return json_integer_value(value);
}

std::optional<std::string_view> getStringParam(json_t *data, size_t position, const char *name,
                                               bool &bad) {
    json_t *value = lookupParam(data, position, name);
    if (!json_is_string(value)) {
        bad = true;
        return std::nullopt;
    }
    // The explicit length keeps zero bytes inside the text.
    return std::string_view(json_string_value(value), json_string_length(value));
}

void getBinaryParam(json_t *data, size_t position, const char *name, std::span<uint8_t> dest,
                    bool &bad) {
    std::optional<std::string_view> text = getStringParam(data, position, name, bad);
    // When text is none, getStringParam has already set the flag.
    if (text && base64Decode(dest, *text) != 0) bad = true;
}

bool isNullParam(json_t *data, size_t position) {
    return json_is_null(json_object_get(json_array_get(data, position), "v"));
}

JsonPtr binaryToJson(const uint8_t *bytes, size_t length) {
    if (!bytes || length == 0) return JsonPtr(json_null());
    std::string text = base64Encode({bytes, length});
    return JsonPtr(json_stringn(text.data(), text.size()));
}

JsonPtr textToJson(const char *field, size_t fieldSize) {
    // strnlen stops at fieldSize, so a field filled without a terminator is not overrun.
    return JsonPtr(json_stringn(field, strnlen(field, fieldSize)));
}

void addOutput(json_t *outs, const char *name, JsonPtr value) {
    if (!value) return;
    // "O" takes a reference of its own, so value can still release the one it holds.
    JsonPtr entry(json_pack("{s:s, s:O}", "i", name, "v", value.get()));
    if (entry) json_array_append(outs, entry.get());
}

JsonPtr makeResult(uint32_t status, JsonPtr outs) {
    if (!outs) outs.reset(json_array());
    // The cast through int32_t gives high statuses a negative number: 0xFFFFFFFF becomes -1.
    return JsonPtr(json_pack("{s:I, s:O}", "ret",
                             static_cast<json_int_t>(static_cast<int32_t>(status)), "outs",
                             outs.get()));
}

}  // namespace tolvi
