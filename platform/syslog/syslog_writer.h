// One RFC 5424 datagram to the local system log.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::syslog {

enum class Severity { Error = 3, Warning = 4, Information = 6 };

// Sends one message with app-name "OSTREL" and facility user to $OSTREL_SYSLOG_SOCKET, or
// /dev/log when that is unset. `msgId` is the MSGID field, `message` UTF-8 text. Every failure is
// ignored; nothing is shown.
// $OSTREL_SYSLOG_SOCKET, or /dev/log when that is unset or the process runs with raised rights.
std::string socketPath();

void send(Severity severity, std::string_view msgId, std::string_view message) noexcept;

}  // namespace ostrel::syslog
