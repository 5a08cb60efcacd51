#include "faultpost/eventlog/event_log.h"

#include "platform/syslog/syslog_writer.h"
#include "platform/text/utf.h"

namespace faultpost {
namespace {

constexpr const wchar_t* kSource = L"OSTREL";

struct EventKind {
    ostrel::syslog::Severity severity;
    const char* id;
    const wchar_t* format;  // message-table text: %1 the source, %2 the text
};

EventKind kindFor(EventSeverity severity) {
    switch (severity) {
        case EventSeverity::Error:
            return {ostrel::syslog::Severity::Error, "0xC0000001",
                    L"%1 Error. The detailed information is : %2\r\n"};
        case EventSeverity::Warning:
            return {ostrel::syslog::Severity::Warning, "0x80000002",
                    L"%1 Warning. The detailed information is : %2\r\n"};
        default:
            return {ostrel::syslog::Severity::Information, "0x40000003",
                    L"%1 Information : %2\r\n"};
    }
}

// Inserts the strings in one pass, so that a "%1" inside the text stays as it is.
std::wstring render(const wchar_t* format, const std::wstring& text) {
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        if (p[0] == L'%' && (p[1] == L'1' || p[1] == L'2')) {
            out += p[1] == L'1' ? std::wstring(kSource) : text;
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

}  // namespace

void logEvent(EventSeverity severity, const std::wstring& text) noexcept {
    try {
        EventKind kind = kindFor(severity);
        ostrel::syslog::send(kind.severity, kind.id,
                             ostrel::text::toUtf8(render(kind.format, text)));
    } catch (...) {
        // Never fails visibly.
    }
}

}  // namespace faultpost
