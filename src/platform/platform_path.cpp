/*
 * Works on a copy of the path, so the caller's text stays untouched.
 */
#include "platform_path.h"

#include <algorithm>

namespace tolvi {

std::string toPlatformPath(std::string_view path) {
    std::string converted(path);
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}

}  // namespace tolvi
