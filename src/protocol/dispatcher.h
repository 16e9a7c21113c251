// The dispatcher: a call name to the run of its call handler.
#pragma once

#include <span>
#include <string_view>

#include "call_shapes.h"
#include "json_ptr.h"

namespace tolvi {

// One name of the call index and the family whose table holds its row.
struct IndexEntry {
    std::string_view name;
    std::span<const CallRow> (*family)();
};

// The whole call index: every hardware call name, built or not.
std::span<const IndexEntry> callIndex();

// The row of a call name (exact, case-sensitive), or null when no built
// handler bears it.
const CallRow *findCall(std::string_view name);

// The handler's answer (a result or error object), or none for an unknown
// name. `data` is borrowed.
JsonPtr dispatchCall(std::string_view name, json_t *data);

}  // namespace tolvi
