/*
 * Records each variable's value before its first change and, when the guard is destroyed, puts
 * every recorded variable back: a saved value is set again, and a variable that was absent is
 * removed.
 */
#include "tests/support/environment.h"

#include <cstdlib>

namespace ostrel::test {

EnvironmentGuard::~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void EnvironmentGuard::save(const std::string& name) {
    // Only the first change saves, so setting a variable twice still restores the value it had
    // before the guard touched it.
    if (saved_.count(name) == 0) {
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
}

void EnvironmentGuard::set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvironmentGuard::unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
}

}  // namespace ostrel::test
