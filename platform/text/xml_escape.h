// Text made safe inside XML. Two strengths, because the product writes two kinds of XML: its own
// requests, whose text the caller vouches for, and documents that carry whatever bytes a crashed
// process held.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::text {

enum class XmlEscape {
    // Element text of known charset: "&", "<", ">" and CR (a bare CR would reach the reader as
    // LF) become references; every other byte stays as given.
    ElementText,
    // Any bytes, for an attribute or an element: markup characters, quotes and line breaks
    // become references, and bytes that are not UTF-8 or characters XML cannot carry become
    // U+FFFD, so the result is always well-formed UTF-8 XML text.
    AnyBytes,
};

std::string escapeXml(std::string_view text, XmlEscape strength);

}  // namespace ostrel::text
