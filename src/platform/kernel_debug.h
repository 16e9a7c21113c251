// The kernel debug output: wide texts, written to standard error as UTF-8.
#pragma once

#include <string_view>

namespace tolvi {

// Writes `text` whole, in one write, so that texts of several threads do not
// interleave.
void kernelDebugOutput(std::u16string_view text);

}  // namespace tolvi
