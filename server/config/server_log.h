// The server's log: one line per upload, refusal and outcome, to stderr, which systemd makes
// the journal (there a "<N>" prefix gives each line its priority).
#pragma once

#include <string_view>

namespace ostrel::server {

enum class LogLevel { Error, Warning, Information };

// Never throws; lines from several threads never mix.
void logLine(LogLevel level, std::string_view line) noexcept;

}  // namespace ostrel::server
