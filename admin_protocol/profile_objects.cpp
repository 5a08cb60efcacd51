#include "admin_protocol/profile_objects.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <tuple>

namespace ostrel::profiles {

namespace {

bool isSeparator(wchar_t c) {
    return c == L' ' || c == L'"' || c == L'/' || c == L'=' || c == L'>';
}

struct Tag {
    std::wstring name;
    std::map<std::wstring, std::wstring> attributes;
};

// One pass over a self-closing tag; what was read before a malformed attribute is kept.
Tag readTag(std::wstring_view s) {
    Tag tag;
    if (s.size() < 4 || s.front() != L'<' || s.substr(s.size() - 2) != L"/>") {
        return tag;
    }
    std::wstring token;
    std::wstring attribute;  // open attribute name; empty when none
    bool escape = false;
    bool expectQuote = false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const wchar_t c = s[i];
        if (expectQuote) {
            if (c != L'"') {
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
        }
        if (c == L'\\') {
            escape = true;
        } else if (!isSeparator(c)) {
            token += c;
        } else if (!attribute.empty()) {
            if (c == L'"') {
                tag.attributes[attribute] = token;
                token.clear();
                attribute.clear();
            } else {
                token += c;
            }
        } else if (token.empty()) {
            continue;
        } else if (tag.name.empty()) {
            tag.name = std::move(token);
            token.clear();
        } else if (c != L'=') {
            return tag;
        } else {
            attribute = std::move(token);
            token.clear();
            expectQuote = true;
        }
    }
    return tag;
}

std::wstring folded(const std::wstring& text) {
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return out;
}

}  // namespace

ProfileObject describeObject(std::wstring_view key) {
    const Tag tag = readTag(key);
    ProfileObject object{std::wstring(key), tag.name, {}};
    for (const wchar_t* attribute : {L"name", L"id"}) {
        const auto it = tag.attributes.find(attribute);
        if (it != tag.attributes.end() && !it->second.empty()) {
            object.name = it->second;
            return object;
        }
    }
    object.name = object.key;
    return object;
}

void sortObjects(std::vector<ProfileObject>& objects) {
    std::sort(objects.begin(), objects.end(), [](const ProfileObject& a, const ProfileObject& b) {
        return std::forward_as_tuple(a.kind, folded(a.name), a.name, a.key) <
               std::forward_as_tuple(b.kind, folded(b.name), b.name, b.key);
    });
}

}  // namespace ostrel::profiles
