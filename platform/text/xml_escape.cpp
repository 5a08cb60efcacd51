#include "platform/text/xml_escape.h"

#include "platform/text/utf.h"

namespace ostrel::text {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Whether XML 1.0 allows the character at all.
bool xmlChar(char32_t c) {
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    return c != 0xFFFE && c != 0xFFFF;
}

// The reference for a character that needs one at this strength; nullptr when it stays.
const char* reference(char32_t c, XmlEscape strength) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '\r':
            return "&#13;";
        default:
            break;
    }
    if (strength == XmlEscape::ElementText)
        return nullptr;
    switch (c) {
        case '"':
            return "&quot;";
        case '\'':
            return "&apos;";
        // Kept as references so attribute normalisation does not turn them into spaces.
        case '\t':
            return "&#9;";
        case '\n':
            return "&#10;";
        default:
            return nullptr;
    }
}

}  // namespace

std::string escapeXml(std::string_view text, XmlEscape strength) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    while (!text.empty()) {
        char32_t c = static_cast<unsigned char>(text.front());
        std::size_t length = 1;
        if (strength == XmlEscape::AnyBytes) {
            length = decodeUtf8Sequence(text, c);
            if (length == 0 || !xmlChar(c)) {
                out += kReplacement;
                text.remove_prefix(length == 0 ? 1 : length);
                continue;
            }
        }
        if (const char* ref = reference(c, strength))
            out += ref;
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace ostrel::text
