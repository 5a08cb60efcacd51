// The console's identifier of a profile object: one self-closing tag such as
// <component type="shared"/>. The string itself is the object's database key. Read here once for
// the store's listing of objects and for the pane that shows one.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ostrel::profiles {

struct ObjectTag {
    std::wstring name;
    std::map<std::wstring, std::wstring> attributes;
    bool valid = false;

    // A missing attribute reads as the empty text.
    std::wstring Attribute(const std::wstring& attribute) const;
    bool HasAttribute(const std::wstring& attribute) const;
};

// Never throws and runs in one pass: parsing stops at the first malformed attribute and keeps
// what was read before it.
ObjectTag ParseObjectTag(std::wstring_view identifier);

}  // namespace ostrel::profiles
