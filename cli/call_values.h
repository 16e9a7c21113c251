// A call's parameters from the command line: name=value words checked against
// the catalogue and put in the catalogue's order.
#pragma once

#include <jansson.h>

#include <string>
#include <vector>

#include "json_ptr.h"

namespace tolvi::cli {

// The parameter array for `call` (a catalogue entry) from words "name=value".
// Values: an integer (decimal or 0x...), null, and for byte data @FILE, - (all
// of standard input), hex:..., base64:.... An integer that does not fit its C
// type, a missing or unknown name, or unreadable data throws CliError
// (EXIT_USAGE). A length left out is the length of the data it measures; a
// read request left out asks for the bytes. With `raw`, values are sent as
// given: integers unchecked, other text as JSON or as a string, unknown names
// after the known ones, missing ones left out.
JsonPtr callParams(json_t *call, const std::vector<std::string> &words, bool raw);

// "fanNr=INT32 targetPwm=UINT8 ...": how the call is written.
std::string callSynopsis(json_t *call);

}  // namespace tolvi::cli
