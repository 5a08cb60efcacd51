// Environment variables set for one test and put back as they were afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace ostrel::test {

class EnvironmentGuard {
  public:
    EnvironmentGuard() = default;
    ~EnvironmentGuard();
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

  private:
    void save(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace ostrel::test
