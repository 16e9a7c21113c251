// Owned Jansson references.
#pragma once

#include <jansson.h>

#include <memory>

namespace tolvi {

struct JsonDecref {
    void operator()(json_t *value) const { json_decref(value); }
};

// One owned reference to a JSON value; null means none.
using JsonPtr = std::unique_ptr<json_t, JsonDecref>;

}  // namespace tolvi
