/*
 * Forwards a program message to the system log and maps faultpost's severities onto the
 * platform's.
 */
#include "faultpost/eventlog/event_log.h"

#include "platform/syslog/product_event.h"
#include "platform/text/utf.h"

namespace faultpost {
namespace {

ostrel::syslog::Severity severityFor(EventSeverity severity) {
    switch (severity) {
        case EventSeverity::Error:
            return ostrel::syslog::Severity::Error;
        case EventSeverity::Warning:
            return ostrel::syslog::Severity::Warning;
        // This branch also covers a value cast from outside the enum.
        default:
            return ostrel::syslog::Severity::Information;
    }
}

}  // namespace

void logEvent(EventSeverity severity, const std::wstring& text) noexcept {
    // The catch-all keeps the noexcept promise, because an exception escaping a noexcept function
    // would terminate the process.
    try {
        ostrel::syslog::sendProductEvent(severityFor(severity), ostrel::text::toUtf8(text));
    } catch (...) {
        // Never fails visibly.
    }
}

}  // namespace faultpost
