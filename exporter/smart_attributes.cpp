/*
 * Looks up SMART attribute names in a map filled from JSON text built into the program. The first
 * lookup parses the text; later ones only read the map and need no lock.
 */
#include "smart_attributes.h"

#include <jansson.h>

#include <map>
#include <string>

#include "json_ptr.h"

extern const char kSmartAttributesText[];  // src/common/smart_attributes.json, built in

namespace tolvi::exporter {
namespace {

// The table the page shows too, read once.
const std::map<int, std::string> &names() {
    static const std::map<int, std::string> table = [] {
        std::map<int, std::string> byId;
        json_error_t error;
        // If the text does not parse, root is null, the jansson getters pass the null on and the
        // loop runs zero times, leaving an empty table.
        JsonPtr root(json_loads(kSmartAttributesText, 0, &error));
        json_t *attributes = json_object_get(root.get(), "attributes");
        size_t i;
        json_t *entry;
        json_array_foreach(attributes, i, entry) {
            json_t *id = json_object_get(entry, "id");
            const char *name = json_string_value(json_object_get(entry, "name"));
            if (json_is_integer(id) && name) byId[static_cast<int>(json_integer_value(id))] = name;
        }
        return byId;
    }();
    return table;
}

}  // namespace

// The view points into the static table, so it stays valid while the program runs.
std::string_view smartAttributeName(int id) {
    auto found = names().find(id);
    return found == names().end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace tolvi::exporter
