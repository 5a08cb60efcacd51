#pragma once

#include <string>

namespace faultpost {

// The event types of the message table; a value outside them is logged as Information.
enum class EventSeverity { Error = 0, Warning = 1, Information = 2 };

// One entry in the system log under the source "OSTREL", rendered from the message table with
// "OSTREL" and `text` as the insertion strings. Never throws, never shows anything.
void logEvent(EventSeverity severity, const std::wstring& text) noexcept;

}  // namespace faultpost
