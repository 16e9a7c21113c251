// A call's reply for people: scalars as "name: value", records as indented
// fields, record lists as aligned tables, byte data as a hex dump.
#pragma once

#include <jansson.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi::cli {

// Prints the outputs of a result object of `call` (a catalogue entry). With
// `outFile`, the call's byte data goes to that file ("-": standard output)
// instead of the dump.
void printOutputs(std::ostream &out, json_t *call, json_t *reply, const std::string &outFile);

// Rows of cells as columns, each as wide as its widest cell; numbers to the right.
void printTable(std::ostream &out, const std::vector<std::vector<std::string>> &rows);

// A field or output value as text: integers and reals as numbers, strings as
// they are, byte data (`bytes`) as hexadecimal pairs, null as "-".
std::string valueText(json_t *value, bool bytes = false);

// `text` with its control characters written as \xNN: a board's texts reach a
// terminal, where they are to be shown, not obeyed.
std::string printable(std::string_view text);

// The classic dump: offset, 16 bytes in hexadecimal, the printable ones as text.
void hexDump(std::ostream &out, const std::string &bytes);

}  // namespace tolvi::cli
