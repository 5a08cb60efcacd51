/*
 * Reads a self-closing tag into its name and attribute map in one left-to-right pass. The first
 * token becomes the name, and a later token followed by '=' opens an attribute whose double-quoted
 * value runs to the next unescaped quote. The separators in the closing "/>" just end the last
 * token. A failed parse returns what was read so far with valid false.
 */
#include "admin_protocol/object_tag.h"

namespace ostrel::profiles {

namespace {

// Outside a quoted value these end a token; inside one only the double quote closes it and the
// others are kept as text.
bool IsSeparator(wchar_t c) {
    return c == L' ' || c == L'"' || c == L'/' || c == L'=' || c == L'>';
}

}  // namespace

std::wstring ObjectTag::Attribute(const std::wstring& attribute) const {
    const auto it = attributes.find(attribute);
    return it == attributes.end() ? std::wstring() : it->second;
}

bool ObjectTag::HasAttribute(const std::wstring& attribute) const {
    return attributes.count(attribute) != 0;
}

ObjectTag ParseObjectTag(std::wstring_view s) {
    ObjectTag tag;
    // At least four characters, so "<a/>" is the shortest accepted form.
    tag.valid = s.size() >= 4 && s.front() == L'<' && s.substr(s.size() - 2) == L"/>";
    if (!tag.valid) {
        return tag;
    }
    std::wstring token;
    std::wstring attribute;  // open attribute name; empty when none
    bool escape = false;
    bool haveName = false;
    bool expectQuote = false;  // the character after "=" must open the value
    for (std::size_t i = 1; i < s.size(); ++i) {
        const wchar_t c = s[i];
        if (expectQuote) {
            if (c != L'"') {
                tag.valid = false;
                return tag;
            }
            expectQuote = false;
            continue;
        }
        if (escape) {
            escape = false;
            if (c == L'"' || c == L'\\') {
                token += c;
                continue;
            }
            // Any other character: the backslash is dropped and the character read normally.
        }
        if (c == L'\\') {
            escape = true;
            continue;
        }
        if (!IsSeparator(c)) {
            token += c;
            continue;
        }
        if (!attribute.empty()) {
            if (c == L'"') {
                tag.attributes[attribute] = token;  // a repeated name keeps the later value
                token.clear();
                attribute.clear();
            } else {
                token += c;
            }
            continue;
        }
        if (token.empty()) {
            continue;
        }
        if (!haveName) {
            tag.name = token;
            token.clear();
            haveName = true;
            continue;
        }
        // A bare token such as x in <a x/> or <a x y="1"/> makes the tag invalid, though the name
        // already read is kept.
        if (c != L'=') {
            tag.valid = false;  // an attribute without a value
            return tag;
        }
        attribute = token;
        token.clear();
        expectQuote = true;
    }
    if (expectQuote) {
        tag.valid = false;  // "=" at the very end
    }
    // An attribute whose closing quote never comes, as in <a x="1/>, is not stored and the tag
    // stays valid.
    return tag;
}

}  // namespace ostrel::profiles
