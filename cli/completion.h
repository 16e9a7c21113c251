// The bash completion script, written from the call catalogue.
#pragma once

#include <string>

namespace tolvi::cli {

// Completes the commands, the options, the call names after "call" and the
// parameter names of the call being written ("fanNr=").
std::string bashCompletion();

}  // namespace tolvi::cli
