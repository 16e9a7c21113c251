// Readers of the board description's members, and the one way every list
// family lets a board name, order and label what the library discovers.
#include <cinttypes>

#include "linux_lib.h"

namespace tlx {

// Problems pile up as lines of text, so that reading can go on and report several mistakes at
// once. An empty path stands for the description itself.
void BoardErrors::add(const std::string &path, const std::string &problem) {
    text += (path.empty() ? std::string("board") : path) + ": " + problem + "\n";
}

// "batteries[1]" and "id" give "batteries[1].id"; at the top level the key stands alone, without a
// leading dot.
std::string memberPath(const std::string &path, const char *key) {
    return path.empty() ? std::string(key) : path + "." + key;
}

std::string indexPath(const std::string &path, size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// An absent member returns false without an error, one of the wrong type returns false with an
// error. Either way `value` keeps what the caller put there, so it can hold a default. readInteger
// and readBool follow the same rule; a JSON null counts as a wrong type.
bool readString(json_t *object, const char *key, std::string &value, const std::string &path,
                BoardErrors &errors) {
    json_t *member = json_object_get(object, key);
    if (!member) return false;
    if (!json_is_string(member)) {
        errors.add(memberPath(path, key), "expected a string");
        return false;
    }
    value.assign(json_string_value(member), json_string_length(member));
    return true;
}

bool readInteger(json_t *object, const char *key, int64_t &value, int64_t min, int64_t max,
                 const std::string &path, BoardErrors &errors) {
    json_t *member = json_object_get(object, key);
    if (!member) return false;
    // Both bounds are allowed values. The type is tested first because json_integer_value gives 0
    // for anything else, which might lie within the range; a real such as 2.0 is refused.
    if (!json_is_integer(member) || json_integer_value(member) < min ||
        json_integer_value(member) > max) {
        // The words and two 64-bit numbers of up to 20 characters come to 69, so the text fits.
        char text[96];
        std::snprintf(text, sizeof text, "expected an integer from %" PRId64 " to %" PRId64, min,
                      max);
        errors.add(memberPath(path, key), text);
        return false;
    }
    value = json_integer_value(member);
    return true;
}

bool readBool(json_t *object, const char *key, bool &value, const std::string &path,
              BoardErrors &errors) {
    json_t *member = json_object_get(object, key);
    if (!member) return false;
    if (!json_is_boolean(member)) {
        errors.add(memberPath(path, key), "expected true or false");
        return false;
    }
    value = json_is_true(member);
    return true;
}

// Null means either absent or of the wrong type; only the latter adds an error. The result is
// borrowed from `object`: the caller must not release it and may use it only while the description
// lives.
json_t *readArray(json_t *object, const char *key, const std::string &path, BoardErrors &errors) {
    json_t *member = json_object_get(object, key);
    if (member && !json_is_array(member)) {
        errors.add(memberPath(path, key), "expected an array");
        return nullptr;
    }
    return member;
}

// Same contract as readArray, for objects.
json_t *readObject(json_t *object, const char *key, const std::string &path, BoardErrors &errors) {
    json_t *member = json_object_get(object, key);
    if (member && !json_is_object(member)) {
        errors.add(memberPath(path, key), "expected an object");
        return nullptr;
    }
    return member;
}

ListConfig readListConfig(json_t *board, const char *key, BoardErrors &errors) {
    ListConfig config;
    json_t *entries = readArray(board, key, "", errors);
    if (!entries) return config;
    // Keeps an empty list apart from an absent one: with [] the family has no entries, without the
    // member it has whatever was discovered.
    config.given = true;
    for (size_t i = 0; i < json_array_size(entries); i++) {
        std::string path = indexPath(key, i);
        json_t *entry = json_array_get(entries, i);
        Listed listed;
        if (json_is_string(entry)) {
            listed.id = json_string_value(entry);
        } else if (json_is_object(entry)) {
            // An entry without a usable id is dropped, since there is nothing to match it by; the
            // entries after it are still read.
            if (!readString(entry, "id", listed.id, path, errors)) {
                errors.add(path, "needs an \"id\"");
                continue;
            }
            readString(entry, "name", listed.name, path, errors);
            const char *member;
            json_t *value;
            json_object_foreach(entry, member, value) {
                // Reported so that a misspelt member does not go unnoticed; the entry itself is
                // kept.
                if (std::strcmp(member, "id") != 0 && std::strcmp(member, "name") != 0)
                    errors.add(memberPath(path, member), "not a member of a list entry");
            }
        } else {
            errors.add(path, "expected an id string or an object");
            continue;
        }
        // The first entry with an id stays and later ones are dropped, so that one device does not
        // fill two slots.
        if (findListed(config.entries, listed.id) >= 0) {
            errors.add(path, "\"" + listed.id + "\" is listed twice");
            continue;
        }
        config.entries.push_back(listed);
    }
    return config;
}

// The board's list decides order and membership. With BAT0 and BAT1 found and ["BAT1", "X"]
// listed, the result is BAT1 with `discovered` 1, then X with -1; BAT0 is left out.
std::vector<Listed> arrange(const ListConfig &config, const std::vector<Discovered> &found) {
    std::vector<Listed> list;
    if (!config.given) {
        for (size_t i = 0; i < found.size(); i++)
            list.push_back({found[i].id, found[i].name, static_cast<int>(i)});
        return list;
    }
    for (Listed listed : config.entries) {
        // Stops at the first match, and counts on `discovered` being negative until then.
        for (size_t i = 0; i < found.size() && listed.discovered < 0; i++)
            if (found[i].id == listed.id) listed.discovered = static_cast<int>(i);
        // The board's name wins, then the discovered one, then the bare id.
        if (listed.name.empty())
            listed.name = listed.discovered >= 0 ? found[listed.discovered].name : listed.id;
        list.push_back(listed);
    }
    return list;
}

std::vector<Listed> arrange(json_t *board, const char *key, const std::vector<Discovered> &found,
                            BoardErrors &errors) {
    std::vector<Listed> list = arrange(readListConfig(board, key, errors), found);
    // A listed device that is absent keeps its place, so the slots after it do not shift. This is
    // a warning and not a board error, because the description itself may be right.
    for (const Listed &listed : list)
        if (listed.discovered < 0)
            warn(std::string(key) + ": \"" + listed.id + "\" is not on this board; it answers " +
                 std::to_string(NO_DEVICE));
    return list;
}

int findListed(const std::vector<Listed> &list, const std::string &id) {
    for (size_t i = 0; i < list.size(); i++)
        if (list[i].id == id) return static_cast<int>(i);
    return -1;
}

// An absent member gives `fallback`, while null gives -1 on purpose: no entry has the role. A
// wrong type or an unknown id also gives -1, with an error.
int readRole(json_t *board, const char *key, const std::vector<Listed> &list, int fallback,
             BoardErrors &errors) {
    json_t *member = json_object_get(board, key);
    if (!member) return fallback;
    if (json_is_null(member)) return -1;
    if (!json_is_string(member)) {
        errors.add(key, "expected an id string or null");
        return -1;
    }
    // The index is into the arranged list, so it may point to an entry that is listed but was not
    // discovered.
    int index = findListed(list, json_string_value(member));
    if (index < 0)
        errors.add(key, std::string("\"") + json_string_value(member) + "\" is not in the list");
    return index;
}

}  // namespace tlx
