/*
 * Prints catalogue entries for people, either one call in detail or one line for each match.
 * listCalls tries the pattern as an exact call name first and hands that entry to describeCall;
 * otherwise it filters the whole catalogue. Both forms take the command line they show from
 * written(), so a call reads the same in each.
 */
#include "call_list.h"

#include "call_values.h"
#include "catalogue.h"
#include "reply_output.h"

namespace tolvi::cli {

namespace {

// "TolviGetFanSpeed fanNr=INT32"
std::string written(json_t *call) {
    std::string synopsis = callSynopsis(call);
    return member(call, "name") + (synopsis.empty() ? "" : " " + synopsis);
}

void describeCall(std::ostream &out, json_t *call) {
    out << member(call, "name") << "  (" << member(call, "family") << ")\n";
    size_t i;
    json_t *p;
    std::vector<std::vector<std::string>> rows{{"  PARAMETER", "TYPE", "RANGE"}};
    json_array_foreach(json_object_get(call, "params"), i, p) {
        std::string kind = member(p, "kind");
        if (kind == "int")
            rows.push_back({"  " + member(p, "name"), member(p, "type"),
                            std::to_string(json_integer_value(json_object_get(p, "min"))) + " to " +
                                std::to_string(json_integer_value(json_object_get(p, "max")))});
        else
            rows.push_back({"  " + member(p, "name"), kind == "base64" ? "bytes" : "read request",
                            "length " + member(p, "length")});
    }
    // Row 0 is the heading, so a call without parameters gets no table instead of an empty one.
    if (rows.size() > 1) printTable(out, rows);
    rows = {{"  OUTPUT", "TYPE"}};
    json_array_foreach(json_object_get(call, "outs"), i, p) {
        std::string kind = member(p, "kind");
        rows.push_back({"  " + member(p, "name"), kind == "int" ? member(p, "type")
                                                  : kind == "records"
                                                      ? member(p, "record") + " list"
                                                  : kind == "record" ? member(p, "record")
                                                                     : "bytes"});
    }
    if (rows.size() > 1) printTable(out, rows);
    out << "  tolvictl call " << written(call) << "\n";
}

}  // namespace

void listCalls(std::ostream &out, const std::string &pattern) {
    // An exact name wins over the filter: other calls whose names merely contain it are not
    // listed.
    if (json_t *call = findCallEntry(pattern)) return describeCall(out, call);
    size_t i;
    json_t *call;
    json_array_foreach(json_object_get(catalogue(), "calls"), i, call) {
        std::string name = member(call, "name"), family = member(call, "family");
        // The family must match whole while the name may match in part, both with case; an empty
        // pattern lists every call.
        if (!pattern.empty() && family != pattern && name.find(pattern) == std::string::npos)
            continue;
        out << written(call) << "\n";
    }
}

}  // namespace tolvi::cli
