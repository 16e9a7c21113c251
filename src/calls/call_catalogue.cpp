/*
 * Builds the JSON catalogue of the service's calls from the same rows that describe them, so that
 * readers such as renderMarkdown() need no list of their own. buildCatalogue() walks the call
 * index, joins each entry with its family and its row, and turns the row's arguments into
 * parameters and outputs; record layouts met on the way are gathered by name. Families and
 * statuses come from the fixed tables here. The index, the rows and the family table must agree: a
 * mismatch is printed to stderr and gives null instead of a partial catalogue.
 */
#include "call_catalogue.h"

#include <cstdio>
#include <limits>

#include "call_families.h"
#include "dispatcher.h"
#include "envelope.h"

namespace tolvi {
namespace {

// Written as "format". The shape it stands for is also spelled out in the text at the end of
// renderMarkdown(), so the two change together.
constexpr int kFormat = 1;

// `calls` serves twice: calling it gives the family's rows, and its address identifies the family
// when an index entry is looked up.
struct Family {
    CallFamily calls;
    const char *name;
    const char *title;
};

// The order here is the order of "families" and so of the sections in the rendered reference. A
// family whose calls are in the index must stand here, or buildCatalogue() gives up at its first
// call.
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

// Without a default case, a compiler can warn when a new FieldType has no name here.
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
    // Reached only for a value outside the cases above.
    return "?";
}

// The default covers U32 and also types that are not integers, so callers should pass integer
// types only. UINT32_MAX fits because json_int_t is wider than 32 bits.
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

// Takes over the caller's reference to `value`, so pass a fresh value or one let go with
// release(); passing get() of a JsonPtr would free the value twice.
void set(json_t *object, const char *key, json_t *value) {
    json_object_set_new(object, key, value);
}

// The members shared by plain values, counts and lengths; paramOf() adds the role and what belongs
// to it.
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
    // Several buffers may share one length, so the result is a list. If two arguments have
    // lengthArg 2, index 2 yields both names in row order. The cast matches the signed type of
    // lengthArg, whose negative values mean no length argument and match no index.
    for (size_t k = 0; k < row.argCount; k++)
        if (row.args[k].lengthArg == static_cast<int8_t>(index))
            json_array_append_new(names.get(), json_string(row.args[k].name));
    return names;
}

// Describes argument `i` as something the client sends, or gives null when it is an output only.
// In/out lengths and read requests are sent and reported, so outOf() describes them as well.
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
            // Whatever is neither Signed nor Unsigned is called "cut".
            const char *rule = arg.rule == LengthRule::Signed     ? "signed"
                               : arg.rule == LengthRule::Unsigned ? "unsigned"
                                                                  : "cut";
            set(p.get(), "rule", json_string(rule));
            // A length without a rule has no limit to state, so the member is left out; the
            // reference text says the same of "cut".
            if (arg.rule != LengthRule::None) set(p.get(), "limit", json_integer(MAX_DATA_LENGTH));
            set(p.get(), "of", buffersOf(row, i).release());
            return p;
        }
        // Both kinds need a length argument in their row: lengthArg is used as an index here
        // without a test for a negative value.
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

// The counterpart of paramOf(): what the reply reports for argument `i`, or null when it is input
// only. The object made up front is then freed by its JsonPtr.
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
        // The number of records is given by naming the count parameter, so a list's lengthArg must
        // be a valid index.
        case ArgKind::RecordList:
            set(o.get(), "kind", json_string("records"));
            set(o.get(), "record", json_string(arg.layout->name));
            set(o.get(), "count", json_string(row.args[arg.lengthArg].name));
            return o;
        case ArgKind::ReadData:
        case ArgKind::ReadRequest:
            set(o.get(), "kind", json_string("bytes"));
            // A negative lengthArg marks a buffer of fixed size, reported as "size" in bytes;
            // otherwise "length" names the parameter that gives it. Readers tell the two apart by
            // which member is present, as outLine() does.
            if (arg.lengthArg >= 0)
                set(o.get(), "length", json_string(row.args[arg.lengthArg].name));
            else
                set(o.get(), "size", json_integer(arg.fixedLength));
            return o;
        default:
            return nullptr;
    }
}

// Fields keep the order of the layout. Only text and raw bytes get a "size", because the other
// type names already fix theirs.
JsonPtr recordFields(const RecordLayout &layout) {
    JsonPtr fields(json_array());
    for (const Field &field : layout.fields) {
        JsonPtr f(json_object());
        set(f.get(), "name", json_string(field.name));
        set(f.get(), "type", json_string(typeName(field.type)));
        if (field.type == FieldType::Text)
            set(f.get(), "size", json_integer(TOLVI_TEXT_FIELD_SIZE));
        // Raw6 is shown as "bytes", which says nothing of its length, so the 6 is stated here.
        if (field.type == FieldType::Raw6) set(f.get(), "size", json_integer(6));
        json_array_append_new(fields.get(), f.release());
    }
    return fields;
}

// Compares function addresses, so the index must name the same function as the table; null means
// the family is not listed.
const Family *familyOf(CallFamily calls) {
    for (const Family &f : kFamilies)
        if (f.calls == calls) return &f;
    return nullptr;
}

}  // namespace

// The caller owns the result and must test it for null. Each part is built under its own JsonPtr
// and handed to its parent with release(), so an early return frees whatever has not been attached
// yet.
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
        // The "name" member is left out for a status without one; the Markdown then shows an empty
        // cell.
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
    // Counted from the families, independently of the index, for the comparison after the loop.
    size_t rows = 0;
    for (const Family &f : kFamilies) rows += f.calls().size();
    // The calls are written in index order, not grouped by family.
    for (const IndexEntry &entry : callIndex()) {
        const Family *family = familyOf(entry.family);
        const CallRow *row = findCall(entry.name);
        // The precision in %.*s bounds the output, so the name need not end in a zero byte.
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
            // The two tests are independent: an in/out length lands in both lists, and each list
            // keeps the order of the row.
            if (JsonPtr p = paramOf(*row, i)) json_array_append_new(params.get(), p.release());
            if (JsonPtr o = outOf(*row, i)) json_array_append_new(outs.get(), o.release());
            // Keyed by name, so a layout used by several calls is simply set again and appears
            // once. Two different layouts with one name would leave only the later.
            if (const RecordLayout *layout = row->args[i].layout)
                set(records.get(), layout->name, recordFields(*layout).release());
        }
        // Catches an argument that the row counts as a parameter but paramOf() does not describe,
        // or the reverse. With paramCount 3 and two parameters built, the catalogue is refused.
        if (json_array_size(params.get()) != row->paramCount) {
            std::fprintf(stderr, "tolvi-catalogue: %s: parameters do not match the row\n",
                         row->name);
            return nullptr;
        }
        set(call.get(), "params", params.release());
        set(call.get(), "outs", outs.release());
        json_array_append_new(calls.get(), call.release());
    }
    // The loop finds index entries without a row; this finds the opposite. If the families hold 60
    // rows and the index has 59 entries, one call would be missing from the catalogue.
    if (json_array_size(calls.get()) != rows) {
        std::fprintf(stderr, "tolvi-catalogue: %zu rows, but %zu calls in the index\n", rows,
                     json_array_size(calls.get()));
        return nullptr;
    }
    set(root.get(), "records", records.release());
    set(root.get(), "calls", calls.release());
    return root;
}

}  // namespace tolvi
