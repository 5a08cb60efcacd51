#include "platform/syslog/product_event.h"

#include <string>

namespace ostrel::syslog {
namespace {

constexpr std::string_view kSource = "OSTREL";

struct EventKind {
    const char* id;
    const char* format;  // message-table text: %1 the source, %2 the text
};

// A value outside the message table's event types is logged as Information, in the line's
// priority as in its text.
Severity knownSeverity(Severity severity) {
    switch (severity) {
        case Severity::Error:
        case Severity::Warning:
            return severity;
        default:
            return Severity::Information;
    }
}

EventKind kindFor(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return {"0xC0000001", "%1 Error. The detailed information is : %2\r\n"};
        case Severity::Warning:
            return {"0x80000002", "%1 Warning. The detailed information is : %2\r\n"};
        default:
            return {"0x40000003", "%1 Information : %2\r\n"};
    }
}

// Inserts the strings in one pass, so that a "%1" inside the text stays as it is.
std::string render(const char* format, std::string_view text) {
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
            out += p[1] == '1' ? kSource : text;
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

}  // namespace

void sendProductEvent(Severity severity, std::string_view text) noexcept {
    try {
        const Severity known = knownSeverity(severity);
        const EventKind kind = kindFor(known);
        send(known, kind.id, render(kind.format, text));
    } catch (...) {
        // Never fails visibly.
    }
}

}  // namespace ostrel::syslog
