// The calls of the catalogue for people: "tolvictl calls [PATTERN]".
#pragma once

#include <ostream>
#include <string>

namespace tolvi::cli {

// With a call's exact name, its parameters (types and ranges) and outputs;
// otherwise every call whose name holds `pattern`, or of that family, with how
// it is written.
void listCalls(std::ostream &out, const std::string &pattern);

}  // namespace tolvi::cli
