/*
 * Turns a board's JSON reply into terminal text, or sends its byte data to a file. printOutputs
 * walks the outputs that the catalogue entry lists, finds each value in the reply and picks a
 * layout by its kind. Cell text comes from valueText, which hands strings to printable and byte
 * data to toHex, while printTable and hexDump lay out what they are given. Nothing is kept from
 * one call to the next.
 */
#include "reply_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "board_client.h"
#include "byte_text.h"
#include "catalogue.h"
#include "exit_status.h"

namespace tolvi::cli {
namespace {

// The bytes of a base64 output; none for null or text that does not decode.
std::string decode(json_t *value) {
    const char *text = json_string_value(value);
    return text ? fromBase64(text).value_or("") : "";
}

// The width of UTF-8 text on a terminal: its characters, not its bytes.
size_t widthOf(const std::string &text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so the mask leaves 0x80 and they are not
    // counted: "°C" is three bytes but two columns.
    size_t width = 0;
    for (unsigned char c : text) width += (c & 0xc0) != 0x80;
    return width;
}

// Judges a cell by its characters alone, for alignment: "-12.5" and "1e+06" pass, while an empty
// cell and the "-" that valueText writes for null do not.
bool isNumber(const std::string &cell) {
    if (cell.empty()) return false;
    size_t start = cell[0] == '-' ? 1 : 0;
    if (start == cell.size()) return false;
    return cell.find_first_not_of("0123456789.e+-", start) == std::string::npos;
}

// The field names of a record that are byte data.
bool isByteField(json_t *fields, const char *name) {
    // A field that the record does not list counts as not byte data, so its value is shown as it
    // came.
    size_t i;
    json_t *f;
    json_array_foreach(fields, i, f) {
        if (member(f, "name") == name) return member(f, "type") == "bytes";
    }
    return false;
}

void writeBytes(const std::string &path, const std::string &bytes) {
    if (path == "-") {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a full disk shows as a failed stream here
    // instead of passing unseen in the destructor.
    file.close();
    if (!file) throw CliError{EXIT_USAGE, "cannot write " + path + ": " + std::strerror(errno)};
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    // Room for the four characters of one escape, such as \x1b, and the terminating zero.
    char escaped[8];
    for (unsigned char c : text) {
        // Bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 characters whole.
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string valueText(json_t *value, bool bytes) {
    // Tested first, so that a missing value and a JSON null give the same "-", for byte data too.
    if (!value || json_is_null(value)) return "-";
    if (bytes) {
        // No bytes and text that does not decode both end as an empty string here, shown as "-" so
        // that the cell is not blank.
        std::string hex = toHex(decode(value));
        return hex.empty() ? "-" : hex;
    }
    if (json_is_integer(value)) return std::to_string(json_integer_value(value));
    if (json_is_real(value)) {
        char text[32];
        // %g keeps six significant digits: 3.14159265 prints as 3.14159.
        std::snprintf(text, sizeof text, "%g", json_real_value(value));
        return text;
    }
    if (json_is_string(value)) return printable(json_string_value(value));
    // Booleans, arrays and objects end up here as compact JSON; JSON_ENCODE_ANY is what lets a
    // bare true be written. The result is allocated or null, so it is copied and then freed.
    char *dumped = json_dumps(value, JSON_COMPACT | JSON_ENCODE_ANY);
    std::string text = dumped ? dumped : "";
    std::free(dumped);
    return text;
}

void printTable(std::ostream &out, const std::vector<std::vector<std::string>> &rows) {
    // The widths need a full pass before the first row can be printed. Rows may differ in length,
    // and widths grows to the longest.
    std::vector<size_t> widths;
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); c++) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], widthOf(row[c]));
        }
    for (size_t r = 0; r < rows.size(); r++) {
        std::string line;
        for (size_t c = 0; c < rows[r].size(); c++) {
            const std::string &cell = rows[r][c];
            std::string pad(widths[c] - widthOf(cell), ' ');
            // Row 0 is the heading and stays to the left even if a title looks like a number.
            bool right = r > 0 && isNumber(cell);
            bool last = c + 1 == rows[r].size();
            // The last cell gets no padding after it, so lines do not end in blanks.
            line += right ? pad + cell : cell + (last ? "" : pad);
            if (!last) line += "  ";
        }
        out << line << "\n";
    }
}

void hexDump(std::ostream &out, const std::string &bytes) {
    char text[32];
    for (size_t offset = 0; offset < bytes.size(); offset += 16) {
        // The offset is hexadecimal too: the second line, from byte 16 on, starts with 00000010.
        std::snprintf(text, sizeof text, "%08zx ", offset);
        std::string line = text, printable;
        for (size_t i = 0; i < 16; i++) {
            if (i == 8) line += " ";
            if (offset + i < bytes.size()) {
                auto c = static_cast<unsigned char>(bytes[offset + i]);
                std::snprintf(text, sizeof text, " %02x", c);
                line += text;
                printable += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
            } else {
                // Three blanks are the width of one " %02x", so the text column of a short last
                // line stays in place.
                line += "   ";
            }
        }
        out << line << "  |" << printable << "|\n";
    }
}

void printOutputs(std::ostream &out, json_t *call, json_t *reply, const std::string &outFile) {
    size_t i;
    json_t *o;
    json_array_foreach(json_object_get(call, "outs"), i, o) {
        std::string name = member(o, "name"), kind = member(o, "kind");
        json_t *value = outputValue(reply, name);
        // An output that the reply leaves out is passed over without a line.
        if (!value) continue;
        // Standard output carries the bytes alone.
        if (outFile == "-" && kind != "bytes") continue;
        if (kind == "record") {
            json_t *fields = recordFields(member(o, "record"));
            out << name << ":\n";
            std::vector<std::vector<std::string>> rows;
            size_t k;
            json_t *entry;
            json_array_foreach(value, k, entry) {
                const char *field = json_string_value(json_object_get(entry, "i"));
                if (!field) continue;
                rows.push_back(
                    {std::string("  ") + field + ":",
                     valueText(json_object_get(entry, "v"), isByteField(fields, field))});
            }
            // Values to the left, after the widest name.
            size_t width = 0;
            for (const auto &row : rows) width = std::max(width, row[0].size());
            for (const auto &row : rows)
                out << row[0] << std::string(width - row[0].size() + 1, ' ') << row[1] << "\n";
        } else if (kind == "records") {
            json_t *fields = recordFields(member(o, "record"));
            out << name << ": " << json_array_size(value) << " records\n";
            if (!json_array_size(value)) continue;
            // The first column numbers the records from 0. Heading and cells both follow the order
            // of the catalogue's fields, and a field without a value still fills its cell, so the
            // columns match their titles.
            std::vector<std::vector<std::string>> rows{{"#"}};
            size_t k;
            json_t *f;
            json_array_foreach(fields, k, f) rows[0].push_back(member(f, "name"));
            json_t *record;
            json_array_foreach(value, k, record) {
                std::vector<std::string> row{std::to_string(k)};
                size_t c;
                json_array_foreach(fields, c, f) {
                    std::string field = member(f, "name");
                    row.push_back(
                        valueText(outputValue(record, field), member(f, "type") == "bytes"));
                }
                rows.push_back(std::move(row));
            }
            printTable(out, rows);
        } else if (kind == "bytes") {
            std::string bytes = decode(value);
            if (!outFile.empty()) {
                writeBytes(outFile, bytes);
                // With "-" no note is printed, as it could land in the same stream as the bytes.
                if (outFile != "-")
                    out << name << ": " << bytes.size() << " bytes written to " << outFile << "\n";
                continue;
            }
            out << name << ": " << bytes.size() << " bytes\n";
            hexDump(out, bytes);
        } else {
            out << name << ": " << valueText(value) << "\n";
        }
    }
}

}  // namespace tolvi::cli
