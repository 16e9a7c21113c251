// The call catalogue: the one description of every call, built from the call
// rows themselves, that the clients, the documentation and the tests read.
// docs/api.md describes its shape.
#pragma once

#include "json_ptr.h"

namespace tolvi {

// The catalogue, or none, with the reason on standard error, when the call
// index and the rows disagree.
JsonPtr buildCatalogue();

}  // namespace tolvi
