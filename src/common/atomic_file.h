// Files replaced whole: a reader, a crash or a power loss sees either the old
// content or the new one, never part of either.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tolvi {

// Writes `size` bytes to a temporary file beside `path`, named
// ".<file name>.tmp-XXXXXX" so that no user's own file matches it, with
// `mode`; flushes it, renames it over `path` and flushes the folder. Returns 0,
// or the errno of the step that failed, with `path` untouched and the
// temporary removed.
int writeFileAtomically(const std::string &path, const void *data, size_t size, mode_t mode);

// Removes the temporaries that writes of `path` cut short by a crash left
// beside it: exactly ".<file name>.tmp-" followed by six letters or digits.
void removeStaleTemporaries(const std::string &path);

}  // namespace tolvi
