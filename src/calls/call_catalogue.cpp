// tolvi-catalogue: writes the call catalogue, the one description of every call
// that the clients, the documentation and the tests read, from the call rows
// themselves; and renders the API reference from that catalogue.
//
//   tolvi-catalogue json OUT.json
//   tolvi-catalogue markdown CATALOGUE.json OUT.md
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "atomic_file.h"
#include "call_families.h"
#include "dispatcher.h"
#include "envelope.h"
#include "json_ptr.h"

namespace tolvi {
namespace {

constexpr int kFormat = 1;

struct Family {
    CallFamily calls;
    const char *name;
    const char *title;
};

constexpr Family kFamilies[] = {
    {boardInfoCalls, "info", "Board information"},
    {cpuMemoryCalls, "cpu", "CPU, memory and performance"},
    {diskCalls, "disks", "Disks"},
    {batteryCalls, "batteries", "Batteries"},
    {sensorCalls, "sensors", "Sensors"},
    {fanCalls, "fans", "Fans"},
    {displayNetworkPciCalls, "devices", "Displays, network and PCI"},
    {storageCalls, "storage", "Storage"},
    {i2cSpiCalls, "i2cspi", "I2C and SPI"},
    {smbusCalls, "smbus", "SMBus"},
    {gpioCalls, "gpio", "GPIO"},
    {watchdogCalls, "watchdog", "Watchdog and system state"},
};

struct Status {
    uint32_t value;
    const char *name;  // of the service's own statuses
    const char *from;  // "service" or "library"
    const char *label;
    const char *meaning;
};

// The service's statuses, and those that the board libraries give beyond them.
constexpr Status kStatuses[] = {
    {STATUS_SUCCESS, "STATUS_SUCCESS", "service", "success", "the call succeeded"},
    {STATUS_SUCCESS_EX, "STATUS_SUCCESS_EX", "library", "success",
     "a success for which the outputs are reported as for 0"},
    {STATUS_ERROR, "STATUS_ERROR", "service", "error",
     "a storage data length is negative, a password change could not be written, "
     "or the library failed"},
    {STATUS_TOO_LARGE, "STATUS_TOO_LARGE", "service", "too large",
     "a record count or a data length is above its limit (512 records, "
     "262144 bytes); the library was not called"},
    {65538, nullptr, "library", "no such device",
     "an index names no device (a fan number, a storage area, an I2C "
     "address without a device)"},
    {65539, nullptr, "library", "value not accepted",
     "the device does not take the value (out of its range, not "
     "acknowledged)"},
    {65540, nullptr, "library", "no buffer", "JSON null where the call has bytes to move"},
    {65541, nullptr, "library", "not written",
     "a storage area could not be written; it keeps its old content"},
    {STATUS_BAD_PARAMETER, "STATUS_BAD_PARAMETER", "service", "bad parameter",
     "an entry is missing, misnamed, in another place, of the wrong JSON "
     "type, or its base64 text is invalid or longer than its buffer; the library was not "
     "called"},
    {STATUS_WRONG_PASSWORD, "STATUS_WRONG_PASSWORD", "service", "wrong password",
     "the old password of a password change does not match"},
};

const char *typeName(FieldType type) {
    switch (type) {
        case FieldType::Text:
            return "text";
        case FieldType::S8:
            return "int8_t";
        case FieldType::U8:
            return "uint8_t";
        case FieldType::U16:
            return "uint16_t";
        case FieldType::S32:
            return "int32_t";
        case FieldType::U32:
            return "uint32_t";
        case FieldType::F32:
            return "float";
        case FieldType::Raw6:
            return "bytes";
    }
    return "?";
}

void rangeOf(FieldType type, json_int_t &min, json_int_t &max) {
    switch (type) {
        case FieldType::S8:
            min = INT8_MIN, max = INT8_MAX;
            return;
        case FieldType::U8:
            min = 0, max = UINT8_MAX;
            return;
        case FieldType::U16:
            min = 0, max = UINT16_MAX;
            return;
        case FieldType::S32:
            min = INT32_MIN, max = INT32_MAX;
            return;
        default:
            min = 0, max = UINT32_MAX;
            return;
    }
}

void set(json_t *object, const char *key, json_t *value) {
    json_object_set_new(object, key, value);
}

JsonPtr integerParam(const Arg &arg) {
    JsonPtr p(json_object());
    set(p.get(), "name", json_string(arg.name));
    set(p.get(), "kind", json_string("int"));
    set(p.get(), "type", json_string(typeName(arg.type)));
    json_int_t min = 0, max = 0;
    rangeOf(arg.type, min, max);
    set(p.get(), "min", json_integer(min));
    set(p.get(), "max", json_integer(max));
    return p;
}

// The names of the buffers whose length `row.args[index]` gives.
JsonPtr buffersOf(const CallRow &row, size_t index) {
    JsonPtr names(json_array());
    for (size_t k = 0; k < row.argCount; k++)
        if (row.args[k].lengthArg == static_cast<int8_t>(index))
            json_array_append_new(names.get(), json_string(row.args[k].name));
    return names;
}

JsonPtr paramOf(const CallRow &row, size_t i) {
    const Arg &arg = row.args[i];
    switch (arg.kind) {
        case ArgKind::Param: {
            JsonPtr p = integerParam(arg);
            set(p.get(), "role", json_string("value"));
            return p;
        }
        case ArgKind::Count: {
            JsonPtr p = integerParam(arg);
            set(p.get(), "role", json_string("count"));
            set(p.get(), "limit", json_integer(MAX_LIST_RECORDS));
            set(p.get(), "of", buffersOf(row, i).release());
            return p;
        }
        case ArgKind::Length:
        case ArgKind::InOutLength: {
            JsonPtr p = integerParam(arg);
            set(p.get(), "role", json_string("length"));
            const char *rule = arg.rule == LengthRule::Signed     ? "signed"
                               : arg.rule == LengthRule::Unsigned ? "unsigned"
                                                                  : "cut";
            set(p.get(), "rule", json_string(rule));
            if (arg.rule != LengthRule::None) set(p.get(), "limit", json_integer(MAX_DATA_LENGTH));
            set(p.get(), "of", buffersOf(row, i).release());
            return p;
        }
        case ArgKind::WriteData:
        case ArgKind::ReadRequest: {
            JsonPtr p(json_object());
            set(p.get(), "name", json_string(arg.name));
            bool write = arg.kind == ArgKind::WriteData;
            set(p.get(), "kind", json_string(write ? "base64" : "readRequest"));
            set(p.get(), "length", json_string(row.args[arg.lengthArg].name));
            return p;
        }
        default:
            return nullptr;
    }
}

JsonPtr outOf(const CallRow &row, size_t i) {
    const Arg &arg = row.args[i];
    JsonPtr o(json_object());
    set(o.get(), "name", json_string(arg.name));
    switch (arg.kind) {
        case ArgKind::Out:
        case ArgKind::InOutLength:
            set(o.get(), "kind", json_string("int"));
            // An in/out length is reported as the unsigned count of bytes placed.
            set(o.get(), "type",
                json_string(typeName(arg.kind == ArgKind::Out ? arg.type : FieldType::U32)));
            return o;
        case ArgKind::Record:
            set(o.get(), "kind", json_string("record"));
            set(o.get(), "record", json_string(arg.layout->name));
            return o;
        case ArgKind::RecordList:
            set(o.get(), "kind", json_string("records"));
            set(o.get(), "record", json_string(arg.layout->name));
            set(o.get(), "count", json_string(row.args[arg.lengthArg].name));
            return o;
        case ArgKind::ReadData:
        case ArgKind::ReadRequest:
            set(o.get(), "kind", json_string("bytes"));
            if (arg.lengthArg >= 0)
                set(o.get(), "length", json_string(row.args[arg.lengthArg].name));
            else
                set(o.get(), "size", json_integer(arg.fixedLength));
            return o;
        default:
            return nullptr;
    }
}

JsonPtr recordFields(const RecordLayout &layout) {
    JsonPtr fields(json_array());
    for (const Field &field : layout.fields) {
        JsonPtr f(json_object());
        set(f.get(), "name", json_string(field.name));
        set(f.get(), "type", json_string(typeName(field.type)));
        if (field.type == FieldType::Text)
            set(f.get(), "size", json_integer(TOLVI_TEXT_FIELD_SIZE));
        if (field.type == FieldType::Raw6) set(f.get(), "size", json_integer(6));
        json_array_append_new(fields.get(), f.release());
    }
    return fields;
}

const Family *familyOf(CallFamily calls) {
    for (const Family &f : kFamilies)
        if (f.calls == calls) return &f;
    return nullptr;
}

// The catalogue, or none with the reason on standard error when the index and
// the rows disagree.
JsonPtr buildCatalogue() {
    JsonPtr root(json_object());
    set(root.get(), "format", json_integer(kFormat));

    JsonPtr limits(json_object());
    set(limits.get(), "maxListRecords", json_integer(MAX_LIST_RECORDS));
    set(limits.get(), "maxDataLength", json_integer(MAX_DATA_LENGTH));
    set(root.get(), "limits", limits.release());

    JsonPtr kinds(json_object());
    set(kinds.get(), "int", json_string("a JSON integer, narrowed to its C type by the service"));
    set(kinds.get(), "base64", json_string("bytes as base64 text, or JSON null to pass no buffer"));
    set(kinds.get(), "readRequest",
        json_string("JSON null for no read buffer; any other value asks for one"));
    set(root.get(), "kinds", kinds.release());

    JsonPtr statuses(json_array());
    for (const Status &s : kStatuses) {
        JsonPtr o(json_object());
        set(o.get(), "value", json_integer(s.value));
        if (s.name) set(o.get(), "name", json_string(s.name));
        set(o.get(), "from", json_string(s.from));
        set(o.get(), "reporting", json_boolean(isReportingStatus(s.value)));
        set(o.get(), "label", json_string(s.label));
        set(o.get(), "meaning", json_string(s.meaning));
        json_array_append_new(statuses.get(), o.release());
    }
    set(root.get(), "statuses", statuses.release());

    JsonPtr families(json_array());
    for (const Family &f : kFamilies) {
        JsonPtr o(json_object());
        set(o.get(), "name", json_string(f.name));
        set(o.get(), "title", json_string(f.title));
        json_array_append_new(families.get(), o.release());
    }
    set(root.get(), "families", families.release());

    JsonPtr records(json_object());
    JsonPtr calls(json_array());
    size_t rows = 0;
    for (const Family &f : kFamilies) rows += f.calls().size();
    for (const IndexEntry &entry : callIndex()) {
        const Family *family = familyOf(entry.family);
        const CallRow *row = findCall(entry.name);
        if (!family || !row) {
            std::fprintf(stderr, "tolvi-catalogue: the call %.*s has no row in a known family\n",
                         static_cast<int>(entry.name.size()), entry.name.data());
            return nullptr;
        }
        JsonPtr call(json_object());
        set(call.get(), "name", json_string(row->name));
        set(call.get(), "family", json_string(family->name));
        JsonPtr params(json_array()), outs(json_array());
        for (size_t i = 0; i < row->argCount; i++) {
            if (JsonPtr p = paramOf(*row, i)) json_array_append_new(params.get(), p.release());
            if (JsonPtr o = outOf(*row, i)) json_array_append_new(outs.get(), o.release());
            if (const RecordLayout *layout = row->args[i].layout)
                set(records.get(), layout->name, recordFields(*layout).release());
        }
        if (json_array_size(params.get()) != row->paramCount) {
            std::fprintf(stderr, "tolvi-catalogue: %s: parameters do not match the row\n",
                         row->name);
            return nullptr;
        }
        set(call.get(), "params", params.release());
        set(call.get(), "outs", outs.release());
        json_array_append_new(calls.get(), call.release());
    }
    if (json_array_size(calls.get()) != rows) {
        std::fprintf(stderr, "tolvi-catalogue: %zu rows, but %zu calls in the index\n", rows,
                     json_array_size(calls.get()));
        return nullptr;
    }
    set(root.get(), "records", records.release());
    set(root.get(), "calls", calls.release());
    return root;
}

// ---- the reference in Markdown ---------------------------------------------

std::string text(json_t *object, const char *key) {
    const char *s = json_string_value(json_object_get(object, key));
    return s ? s : "";
}

std::string integer(json_t *object, const char *key) {
    return std::to_string(json_integer_value(json_object_get(object, key)));
}

std::string paramLine(json_t *p) {
    std::string kind = text(p, "kind");
    std::string line = "| `" + text(p, "name") + "` | ";
    if (kind == "int") {
        line += "`" + text(p, "type") + "` | " + integer(p, "min") + " to " + integer(p, "max");
        std::string role = text(p, "role");
        if (role == "count")
            line += "; above " + integer(p, "limit") + " or negative gives 12";
        else if (role == "length" && text(p, "rule") == "signed")
            line += "; negative gives 1, above " + integer(p, "limit") + " gives 12";
        else if (role == "length" && text(p, "rule") == "unsigned")
            line += "; above " + integer(p, "limit") + " (as unsigned) gives 12";
        if (role != "value") {
            line += "; " + role + " of";
            json_t *of = json_object_get(p, "of");
            size_t k;
            json_t *name;
            json_array_foreach(of, k, name) line +=
                std::string(k ? ", `" : " `") + json_string_value(name) + "`";
        }
    } else if (kind == "base64") {
        line += "bytes | base64 text of `" + text(p, "length") + "` bytes, or null for none";
    } else {
        line += "read request | null asks for no read buffer, any other value for one";
    }
    return line + " |\n";
}

std::string recordLink(json_t *o) {
    std::string name = text(o, "record"), anchor;
    for (char c : name) anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "[" + name + "](#" + anchor + ")";
}

std::string outLine(json_t *o) {
    std::string kind = text(o, "kind");
    std::string line = "| `" + text(o, "name") + "` | ";
    if (kind == "int")
        line += "`" + text(o, "type") + "`";
    else if (kind == "record")
        line += "record " + recordLink(o);
    else if (kind == "records")
        line += "`" + text(o, "count") + "` records " + recordLink(o);
    else if (json_object_get(o, "length"))
        line += "bytes (base64), as many as `" + text(o, "length") + "` gives";
    else
        line += "bytes (base64), " + integer(o, "size");
    return line + " |\n";
}

std::string renderMarkdown(json_t *catalogue) {
    std::string md =
        "# Call reference\n\n"
        "Generated from the call catalogue (`tolvi-calls.json`, written by the build from\n"
        "the service's call rows); do not edit by hand.\n\n"
        "A call is a POST to `/ws/tolviremote` with HTTP Basic credentials for the user\n"
        "`admin` and the form body `tolviCall=NAME&data=DATA`, where DATA is the\n"
        "URL-encoded JSON array of the call's parameters, in the order given here, each\n"
        "as `{\"i\": name, \"v\": value}`. The reply is `{\"ret\": status, \"outs\": [...]}`\n"
        "with one `{\"i\": name, \"v\": value}` per output, in the order given here,\n"
        "for the reporting statuses 0 and 16 only.\n\n"
        "Integer parameters are narrowed by the service to their C type without a range\n"
        "check (256 as a `uint8_t` arrives as 0): `tolvictl` refuses a value outside the\n"
        "range before it sends anything. Byte data travels as standard base64 text.\n\n"
        "    tolvictl call TolviGetFanSpeed fanNr=0\n"
        "    tolvictl call TolviStorageWrite storageNr=0 offset=0 data=@file.bin\n\n";

    md += "## Statuses\n\n| ret | name | status | meaning |\n|---|---|---|---|\n";
    size_t k;
    json_t *s;
    json_array_foreach(json_object_get(catalogue, "statuses"), k, s) {
        json_int_t value = json_integer_value(json_object_get(s, "value"));
        std::string name = text(s, "name");
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(value));
        md += "| " + std::to_string(value) + (value > 255 ? std::string(" (") + hex + ")" : "") +
              " | " + (name.empty() ? "" : "`" + name + "`") + " | " + text(s, "label") + " | " +
              text(s, "meaning") +
              (text(s, "from") == "library" ? " (from the board's library)" : "") + " |\n";
    }
    md +=
        "\nAny other status is the board library's own and passes unchanged; docs/board-*.md\n"
        "give the simulated board's.\n\n";

    json_t *calls = json_object_get(catalogue, "calls");
    json_t *families = json_object_get(catalogue, "families");
    json_t *family;
    md += "## Calls\n\n";
    json_array_foreach(families, k, family) {
        md += "### " + text(family, "title") + "\n\n";
        size_t c;
        json_t *call;
        json_array_foreach(calls, c, call) {
            if (text(call, "family") != text(family, "name")) continue;
            md += "#### " + text(call, "name") + "\n\n";
            json_t *params = json_object_get(call, "params");
            json_t *outs = json_object_get(call, "outs");
            size_t j;
            json_t *e;
            if (json_array_size(params)) {
                md += "| parameter | type | range |\n|---|---|---|\n";
                json_array_foreach(params, j, e) md += paramLine(e);
            } else {
                md += "No parameters.\n";
            }
            md += "\n";
            if (json_array_size(outs)) {
                md += "| output | type |\n|---|---|\n";
                json_array_foreach(outs, j, e) md += outLine(e);
            } else {
                md += "No outputs: only the status.\n";
            }
            md += "\n";
        }
    }

    md += "## Records\n\n";
    md +=
        "A record is reported as an array of `{\"i\": field, \"v\": value}`, a record list\n"
        "as an array of such arrays. A text field holds at most 128 bytes; `float` is\n"
        "reported as a JSON number; bytes as base64 text.\n\n";
    const char *name;
    json_t *fields;
    json_object_foreach(json_object_get(catalogue, "records"), name, fields) {
        md += std::string("### ") + name + "\n\n| field | type |\n|---|---|\n";
        size_t j;
        json_t *f;
        json_array_foreach(fields, j, f) md +=
            "| `" + text(f, "name") + "` | " + text(f, "type") + " |\n";
        md += "\n";
    }
    md += R"(## The catalogue file

The build writes `tolvi-calls.json` into its folder; the page, `tolvictl`, the
exporter and the tests read it. Its shape:

```
{"format": 1,
 "limits": {"maxListRecords": 512, "maxDataLength": 262144},
 "kinds": {"int": text, "base64": text, "readRequest": text},
 "statuses": [{"value": 65538, "name": "STATUS_..." (the service's own only),
               "from": "service" | "library", "reporting": false,
               "label": "no such device", "meaning": text}, ...],
 "families": [{"name": "fans", "title": "Fans"}, ...],
 "records": {"FanRecord": [{"name": "rpm", "type": "uint32_t"},
                           {"name": "name", "type": "text", "size": 128}, ...], ...},
 "calls": [{"name": "TolviGetFanSpeed", "family": "fans",
            "params": [PARAM, ...], "outs": [OUT, ...]}, ...]}
```

The calls stand in the order of the service's call index; parameters and
outputs in the order of the wire format. A PARAM is one of

- `{"name", "kind": "int", "type": C type, "min", "max", "role": "value"}`
- the same with `"role": "count", "limit": 512, "of": [record list]`
- the same with `"role": "length", "rule": "signed" | "unsigned" | "cut",
  "limit": 262144 (not for "cut"), "of": [byte data]`
- `{"name", "kind": "base64", "length": parameter}`: bytes for the library
- `{"name", "kind": "readRequest", "length": parameter}`: null asks for no bytes

and an OUT one of `{"name", "kind": "int", "type"}`, `{"name", "kind": "record",
"record"}`, `{"name", "kind": "records", "record", "count": parameter}` and
`{"name", "kind": "bytes", "length": parameter}` or `{..., "size": bytes}`. C types
are `int8_t`, `uint8_t`, `uint16_t`, `int32_t`, `uint32_t`; record fields also
`text`, `float` and `bytes`.
)";
    return md;
}

int writeText(const char *path, const std::string &content) {
    if (int error = writeFileAtomically(path, content.data(), content.size(), 0644)) {
        std::fprintf(stderr, "tolvi-catalogue: cannot write %s: %s\n", path, std::strerror(error));
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace tolvi

int main(int argc, char **argv) {
    using namespace tolvi;
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "json" && argc == 3) {
        JsonPtr catalogue = buildCatalogue();
        if (!catalogue) return 1;
        char *dumped = json_dumps(catalogue.get(), JSON_INDENT(1) | JSON_PRESERVE_ORDER);
        std::string content = std::string(dumped) + "\n";
        std::free(dumped);
        return writeText(argv[2], content);
    }
    if (mode == "markdown" && argc == 4) {
        json_error_t error;
        JsonPtr catalogue(json_load_file(argv[2], 0, &error));
        if (!catalogue) {
            std::fprintf(stderr, "tolvi-catalogue: %s:%d: %s\n", argv[2], error.line, error.text);
            return 1;
        }
        return writeText(argv[3], renderMarkdown(catalogue.get()));
    }
    std::fprintf(stderr,
                 "usage: tolvi-catalogue json OUT.json\n"
                 "       tolvi-catalogue markdown CATALOGUE.json OUT.md\n");
    return 2;
}
