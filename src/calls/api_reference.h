// The call reference in Markdown (docs/api.md), rendered from the catalogue.
#pragma once

#include <jansson.h>

#include <string>

namespace tolvi {

std::string renderMarkdown(json_t *catalogue);

}  // namespace tolvi
