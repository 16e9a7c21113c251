// The password store: the digest of the password in force, its file, the
// Authorization decision and the password change.
#pragma once

#include <string>

namespace tolvi {

// Loads the password file at `path`, or puts the default password in force
// and writes the file. Runs once, before any web server thread exists; the
// store keeps `path` for the life of the process.
void initPasswordStore(const std::string &path);

}  // namespace tolvi
