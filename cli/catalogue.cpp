/*
 * Parses the built-in call catalogue and answers lookups by call name, status value and record
 * name. These all go through catalogue(), so whichever runs first triggers the parse; the entries
 * they hand out belong to that one tree and must not be released by callers.
 */
#include "catalogue.h"

#include <cstdio>
#include <cstdlib>

#include "json_ptr.h"

extern const char kCatalogueText[];

namespace tolvi::cli {

json_t *catalogue() {
    static JsonPtr parsed = [] {
        json_error_t error;
        JsonPtr root(json_loads(kCatalogueText, 0, &error));
        // No option or file of the user's can mend built-in text, so this aborts instead of
        // throwing CliError.
        if (!root) {
            std::fprintf(stderr, "tolvictl: the built-in call catalogue is broken: %s\n",
                         error.text);
            std::abort();
        }
        return root;
    }();
    return parsed.get();
}

json_t *findCallEntry(std::string_view name) {
    size_t i;
    json_t *call;
    json_array_foreach(json_object_get(catalogue(), "calls"), i, call) {
        if (member(call, "name") == name) return call;
    }
    return nullptr;
}

std::string statusText(int64_t status) {
    size_t i;
    json_t *s;
    json_array_foreach(json_object_get(catalogue(), "statuses"), i, s) {
        if (json_integer_value(json_object_get(s, "value")) == status)
            return std::to_string(status) + " (" + member(s, "label") + ": " +
                   member(s, "meaning") + ")";
    }
    char hex[32];
    // The cast to uint32_t keeps the low 32 bits, so -1 shows as 0xffffffff and not as sixteen
    // digits.
    std::snprintf(hex, sizeof hex, "0x%llx",
                  static_cast<unsigned long long>(static_cast<uint32_t>(status)));
    return std::to_string(status) + " (" + hex + ", a status of the board's library)";
}

json_t *recordFields(std::string_view record) {
    std::string key(record);
    return json_object_get(json_object_get(catalogue(), "records"), key.c_str());
}

std::string member(json_t *object, const char *key) {
    // Jansson gives null for a member that is absent or not a string, so a number also reads as
    // "".
    const char *s = json_string_value(json_object_get(object, key));
    return s ? s : "";
}

}  // namespace tolvi::cli
