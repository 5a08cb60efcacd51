/*
 * Keeps one failure counter per key in a single map guarded by a mutex. Each public method takes
 * the lock once and applies the private helpers to both the user key and the address key:
 * waitSeconds reports the longer of the two waits, failed counts against both, and succeeded
 * erases both.
 */
#include "login_throttle.h"

#include <algorithm>

namespace ostrel::server {
namespace {

// User names and addresses share the table under distinct prefixes.
std::string userKey(const std::string& user) { return "u:" + user; }
std::string addressKey(const std::string& address) { return "a:" + address; }

}  // namespace

// An absent key, or one with fewer than kFreeFailures failures, waits nothing. Past that the delay
// doubles with each failure: 3 failures give 2^0 = 1 s and 5 give 4 s. `over` is clamped to 6, so
// the shift stays small, and the resulting 64 s is cut to kMaxDelaySeconds (60). The wait runs
// from the last failure and is never negative.
std::int64_t LoginThrottle::waitFor(const std::string& key, std::int64_t now) const {
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second.failures < kFreeFailures)
        return 0;
    const unsigned over = std::min(found->second.failures - kFreeFailures, 6u);
    const std::int64_t delay = std::min<std::int64_t>(std::int64_t{1} << over, kMaxDelaySeconds);
    return std::max<std::int64_t>(0, found->second.lastFailure + delay - now);
}

void LoginThrottle::count(const std::string& key, std::int64_t now) {
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        // A new key evicts before it is inserted, so the table never holds more than kMaxEntries;
        // the search for the oldest entry is a linear scan.
        if (entries_.size() >= kMaxEntries) {
            const auto oldest = std::min_element(
                entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastFailure < b.second.lastFailure;
                });
            entries_.erase(oldest);
        }
        found = entries_.emplace(key, Entry{}).first;
    }
    // The cap of 1000 keeps the counter from wrapping; the delay already stops growing at 9
    // failures.
    found->second.failures = std::min(found->second.failures + 1, 1000u);
    found->second.lastFailure = now;
}

std::int64_t LoginThrottle::waitSeconds(const std::string& user, const std::string& address,
                                        std::int64_t now) {
    const std::lock_guard guard(lock_);
    return std::max(waitFor(userKey(user), now), waitFor(addressKey(address), now));
}

void LoginThrottle::failed(const std::string& user, const std::string& address, std::int64_t now) {
    const std::lock_guard guard(lock_);
    count(userKey(user), now);
    count(addressKey(address), now);
}

void LoginThrottle::succeeded(const std::string& user, const std::string& address) {
    const std::lock_guard guard(lock_);
    entries_.erase(userKey(user));
    entries_.erase(addressKey(address));
}

}  // namespace ostrel::server
