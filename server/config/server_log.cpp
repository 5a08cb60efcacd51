#include "server_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace ostrel::server {

void logLine(LogLevel level, std::string_view line) noexcept {
    static std::mutex lock;
    const char* prefix = level == LogLevel::Error     ? "<3>"
                         : level == LogLevel::Warning ? "<4>"
                                                      : "<6>";
    // systemd names the journal stream it gave the service; only the journal reads "<N>" as
    // the line's priority, so a person at a terminal gets the bare line.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    try {
        std::string text = (journal ? std::string(prefix) : std::string()) + std::string(line) + "\n";
        std::lock_guard guard(lock);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

}  // namespace ostrel::server
