// File and folder names as the board's platform writes them ("windows\tolvigui")
// in the form this file system takes ("windows/tolvigui").
#pragma once

#include <string>
#include <string_view>

namespace tolvi {

// Each backslash becomes "/"; nothing else changes (the case stays as written).
std::string toPlatformPath(std::string_view path);

}  // namespace tolvi
