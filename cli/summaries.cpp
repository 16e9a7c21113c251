/*
 * Gathers the state of boards through several calls each and prints it as text or JSON. reported
 * makes one call, recordList pairs a count call with its list call, and recordObjects turns the
 * records into plain JSON objects. printStatus has summary build one object per board, then prints
 * it at once or collects it for a single JSON array; printSensors fills a table and a JSON array
 * side by side. A null section means that the board gave no usable answer, an empty array that it
 * has no such records.
 */
#include "summaries.h"

#include <cstdio>
#include <iostream>

#include "catalogue.h"
#include "exit_status.h"
#include "reply_output.h"

namespace tolvi::cli {
namespace {

// The reply of a call with a reporting status, or none.
JsonPtr reported(Board &board, const char *call, const char *countName = nullptr,
                 json_int_t count = 0) {
    // callChecked throws when the call itself fails, so null from here means that the board
    // answered with another status than 0 or 16, or with none.
    JsonPtr params(json_array());
    if (countName) addParam(params.get(), countName, JsonPtr(json_integer(count)));
    CallResult r = callChecked(board, call, params.get());
    std::optional<int64_t> status = replyStatus(r.reply.get());
    if (!status || (*status != 0 && *status != 16)) return nullptr;
    return std::move(r.reply);
}

json_int_t integerOut(json_t *reply, const char *name) {
    return json_integer_value(outputValue(reply, name));
}

// A record list: its count call first, then the list with that count.
JsonPtr recordList(Board &board, const char *countCall, const char *listCall, const char *countName,
                   const char *listName) {
    JsonPtr count = reported(board, countCall);
    if (!count) return nullptr;
    json_int_t n = integerOut(count.get(), countName);
    // No list call is made for zero records, and the empty array, unlike null, says that there are
    // none. A count that is missing or not an integer also reads as 0.
    if (n <= 0) return JsonPtr(json_array());
    JsonPtr list = reported(board, listCall, countName, n);
    if (!list) return nullptr;
    // The array belongs to the reply, which is freed on return, so it needs a reference of its
    // own. For a missing output json_incref passes null on.
    return JsonPtr(json_incref(outputValue(list.get(), listName)));
}

// A record as an object of its fields.
JsonPtr recordObject(json_t *entries) {
    JsonPtr object(json_object());
    size_t i;
    json_t *e;
    json_array_foreach(entries, i, e) {
        const char *name = json_string_value(json_object_get(e, "i"));
        // json_object_set takes its own reference, so the value outlives the reply it came from.
        // If a name comes twice, the last value stays.
        if (name) json_object_set(object.get(), name, json_object_get(e, "v"));
    }
    return object;
}

// Null stays null and does not become an empty array: readings shows the first as "n/a" and the
// second as "none".
JsonPtr recordObjects(json_t *list) {
    if (!list) return JsonPtr(json_null());
    JsonPtr array(json_array());
    size_t i;
    json_t *record;
    json_array_foreach(list, i, record)
        json_array_append_new(array.get(), recordObject(record).release());
    return array;
}

// 93784 seconds give "1 d 02:03:04": one day of 86400, then 26 hours modulo 24, 1563 minutes
// modulo 60 and 4 seconds.
std::string upTimeText(json_int_t seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%lld d %02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 86400),
                  static_cast<long long>(seconds / 3600 % 24),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string field(json_t *object, const char *name) {
    return valueText(json_object_get(object, name));
}

// "CPU 52 °C, System 36 °C": each record's name and reading.
std::string readings(json_t *records, const char *valueField, const char *unit) {
    if (!records || json_is_null(records)) return "n/a";
    if (!json_array_size(records)) return "none";
    std::string text;
    size_t i;
    json_t *r;
    json_array_foreach(records, i, r) {
        text += (i ? ", " : "") + field(r, "name") + " " + field(r, valueField) + " " + unit;
        // compare gives 0 for equal text, so the pwm part is added only to readings taken from the
        // rpm field, those of fans.
        if (!std::string(valueField).compare("rpm")) text += " (pwm " + field(r, "pwm") + ")";
    }
    return text;
}

// One board's summary as an object; {"board", "url", "error"} when it fails.
JsonPtr summary(Session &session, const std::string &name, int &exit) {
    // The object is filled step by step, so after a failure it keeps the sections read so far
    // beside "error". printSummary then shows the error alone, while JSON output has both.
    JsonPtr s(json_object());
    try {
        Board &board = boardOf(session, name);
        // Label and URL are set before the first call, so a board that fails to answer is still
        // shown with both.
        json_object_set_new(s.get(), "board", json_string(board.label.c_str()));
        json_object_set_new(s.get(), "url", json_string(board.connection.callUrl.c_str()));
        JsonPtr info = reported(board, "TolviGetBoardInfo");
        json_object_set_new(
            s.get(), "boardInfo",
            info ? recordObject(outputValue(info.get(), "boardInfo")).release() : json_null());
        JsonPtr up = reported(board, "TolviSystemUpTime");
        json_object_set_new(s.get(), "upTime",
                            up ? json_integer(integerOut(up.get(), "systemUpTime")) : json_null());
        JsonPtr memory = reported(board, "TolviGetMemoryInfo");
        json_object_set_new(
            s.get(), "memory",
            memory ? recordObject(outputValue(memory.get(), "memoryInfo")).release() : json_null());
        JsonPtr temps = recordList(board, "TolviGetTempSensorCount", "TolviGetTempSensorList",
                                   "tempSensorCount", "tempSensors");
        json_object_set_new(s.get(), "temperatures", recordObjects(temps.get()).release());
        JsonPtr volts = recordList(board, "TolviGetVoltageSensorCount", "TolviGetVoltageSensorList",
                                   "voltageSensorCount", "voltageSensors");
        json_object_set_new(s.get(), "voltages", recordObjects(volts.get()).release());
        JsonPtr fans = recordList(board, "TolviGetFanCount", "TolviGetFanList", "fanCount", "fans");
        json_object_set_new(s.get(), "fans", recordObjects(fans.get()).release());
    } catch (const CliError &e) {
        // A usage error ends the whole run; other failures are recorded for this board, and the
        // next ones still get their turn.
        if (e.exit == EXIT_USAGE) throw;
        // The worst status is the highest number: a failing board raises it, and a later good one
        // cannot lower it.
        exit = std::max(exit, e.exit);
        // If boardOf itself throws, the label is not set yet, and the name asked for takes its
        // place.
        if (!json_object_get(s.get(), "board"))
            json_object_set_new(s.get(), "board", json_string(name.c_str()));
        json_object_set_new(s.get(), "error", json_string(e.message.c_str()));
    }
    return s;
}

void printSummary(std::ostream &out, json_t *s) {
    std::string label = field(s, "board"), url = field(s, "url");
    out << label;
    // The URL is left out when it starts with the label, as it would say the same twice. field
    // gives "-" for a missing key, so the key itself is tested first.
    if (json_object_get(s, "url") && url.rfind(label, 0) != 0) out << "  " << url;
    out << "\n";
    if (json_t *error = json_object_get(s, "error")) {
        out << "  error        " << json_string_value(error) << "\n";
        return;
    }
    json_t *info = json_object_get(s, "boardInfo");
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"  board", json_is_null(info) ? "n/a"
                                                  : field(info, "boardManufacturer") + " " +
                                                        field(info, "boardName") + " " +
                                                        field(info, "boardVersion") + " (serial " +
                                                        field(info, "boardSerialNumber") + ")"});
    json_t *up = json_object_get(s, "upTime");
    rows.push_back({"  up", json_is_null(up) ? "n/a" : upTimeText(json_integer_value(up))});
    json_t *memory = json_object_get(s, "memory");
    rows.push_back({"  memory", json_is_null(memory) ? "n/a"
                                                     : field(memory, "memFree") + " MB free of " +
                                                           field(memory, "memTotal") + " MB " +
                                                           field(memory, "memType")});
    rows.push_back({"  temperature", readings(json_object_get(s, "temperatures"), "value", "°C")});
    rows.push_back({"  voltage", readings(json_object_get(s, "voltages"), "value", "mV")});
    rows.push_back({"  fans", readings(json_object_get(s, "fans"), "rpm", "rpm")});
    // Values start at column 15. The longest label, "  temperature", has 13 characters; one of
    // more than 15 would make the unsigned difference wrap to a huge count.
    for (auto &row : rows) out << row[0] << std::string(15 - row[0].size(), ' ') << row[1] << "\n";
}

void printJson(std::ostream &out, json_t *value) {
    char *text = json_dumps(value, JSON_INDENT(2) | JSON_PRESERVE_ORDER);
    out << (text ? text : "null") << "\n";
    std::free(text);
}

}  // namespace

int printStatus(Session &session, const std::vector<std::string> &boards, std::ostream &out) {
    // No names means one pass with "", the default board.
    std::vector<std::string> names = boards.empty() ? std::vector<std::string>{""} : boards;
    int exit = EXIT_REPORTING;
    JsonPtr all(json_array());
    for (const std::string &name : names) {
        JsonPtr s = summary(session, name, exit);
        if (session.options.json) {
            // The array takes its own reference, so the object lives on when s releases its one at
            // the end of the pass.
            json_array_append(all.get(), s.get());
        } else {
            // Comparing addresses, not texts, finds the first element, so the blank line also
            // comes between two boards of the same name.
            if (&name != &names.front()) out << "\n";
            printSummary(out, s.get());
        }
    }
    if (session.options.json) printJson(out, all.get());
    return exit;
}

int printSensors(Session &session, std::ostream &out) {
    // Nothing is caught here: unlike in printStatus, a failing call ends the command through
    // CliError.
    Board &board = boardOf(session, "");
    struct Kind {
        const char *label, *countCall, *listCall, *countName, *listName, *valueField, *unit;
    };
    // Each entry drives one pass of the loop below. The fields are filled by position, so their
    // order must match the struct.
    const Kind kinds[] = {
        {"temperature", "TolviGetTempSensorCount", "TolviGetTempSensorList", "tempSensorCount",
         "tempSensors", "value", "°C"},
        {"voltage", "TolviGetVoltageSensorCount", "TolviGetVoltageSensorList", "voltageSensorCount",
         "voltageSensors", "value", "mV"},
        {"fan", "TolviGetFanCount", "TolviGetFanList", "fanCount", "fans", "rpm", "rpm"},
    };
    std::vector<std::vector<std::string>> rows{{"KIND", "#", "NAME", "VALUE", "UNIT"}};
    JsonPtr all(json_array());
    for (const Kind &k : kinds) {
        JsonPtr list = recordList(board, k.countCall, k.listCall, k.countName, k.listName);
        // A kind that the board does not report becomes JSON null, which the loop walks like an
        // empty array, so it adds no rows.
        JsonPtr records = recordObjects(list.get());
        size_t i;
        json_t *r;
        json_array_foreach(records.get(), i, r) {
            rows.push_back(
                {k.label, std::to_string(i), field(r, "name"), field(r, k.valueField), k.unit});
            JsonPtr o(json_object());
            json_object_set_new(o.get(), "kind", json_string(k.label));
            json_object_set_new(o.get(), "index", json_integer(static_cast<json_int_t>(i)));
            // Name and value keep their JSON types here, while the table has them as text. If the
            // record lacks a field, the key is left out, as json_object_set refuses a null
            // pointer.
            json_object_set(o.get(), "name", json_object_get(r, "name"));
            json_object_set(o.get(), "value", json_object_get(r, k.valueField));
            json_object_set_new(o.get(), "unit", json_string(k.unit));
            json_array_append_new(all.get(), o.release());
        }
    }
    if (session.options.json)
        printJson(out, all.get());
    else
        printTable(out, rows);
    return EXIT_REPORTING;
}

}  // namespace tolvi::cli
