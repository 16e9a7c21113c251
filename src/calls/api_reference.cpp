#include "api_reference.h"

#include <cctype>
#include <cstdio>

namespace tolvi {
namespace {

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

}  // namespace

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

}  // namespace tolvi
