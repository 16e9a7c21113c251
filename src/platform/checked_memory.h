// Writing through an address that a caller hands in, without a fault killing
// the process when the address cannot be written.
#pragma once

#include <cstddef>

namespace tolvi {

// Copies `size` bytes from `source` to `dest`; false, with nothing or only a
// part written, when `dest` is not writable memory of this process.
bool writeChecked(void *dest, const void *source, std::size_t size);

}  // namespace tolvi
