// The product's event log entries: the message table of the source "OSTREL", one message per
// severity, sent as one system-log line. Every program of the product logs through this.
#pragma once

#include <string_view>

#include "platform/syslog/syslog_writer.h"

namespace ostrel::syslog {

// Renders the message of `severity` with "OSTREL" and `text` (UTF-8) as its insertion strings
// and sends it with the message's identifier as MSGID. Never throws, never shows anything.
void sendProductEvent(Severity severity, std::string_view text) noexcept;

}  // namespace ostrel::syslog
