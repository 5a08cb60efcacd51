#include "platform/system/environment.h"

#include <cstdlib>

namespace ostrel::sys {

std::optional<std::string> pathOverride(const char* name) {
    // secure_getenv answers null when the kernel marked the start as secure (AT_SECURE).
    const char* value = secure_getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

}  // namespace ostrel::sys
