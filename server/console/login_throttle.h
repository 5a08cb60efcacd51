// Slows down password guessing, per user name and per client address, in memory.
//
// The rule: the first kFreeFailures failed logins of a key cost nothing; after them each
// attempt must wait 2^(failures - kFreeFailures) seconds (capped at kMaxDelaySeconds) from the
// last failure. A login is refused when either its user or its address must still wait. A
// success clears both keys. The table holds at most kMaxEntries keys; when full, the entry
// failed longest ago is dropped (an attacker churning addresses then only resets old entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ostrel::server {

class LoginThrottle {
  public:
    static constexpr unsigned kFreeFailures = 3;
    static constexpr std::int64_t kMaxDelaySeconds = 60;
    static constexpr std::size_t kMaxEntries = 4096;

    // Seconds the login of `user` from `address` must still wait at `now`; 0: go ahead.
    std::int64_t waitSeconds(const std::string& user, const std::string& address,
                             std::int64_t now);
    void failed(const std::string& user, const std::string& address, std::int64_t now);
    void succeeded(const std::string& user, const std::string& address);

  private:
    struct Entry {
        unsigned failures = 0;
        std::int64_t lastFailure = 0;
    };
    std::int64_t waitFor(const std::string& key, std::int64_t now) const;
    void count(const std::string& key, std::int64_t now);

    std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

}  // namespace ostrel::server
