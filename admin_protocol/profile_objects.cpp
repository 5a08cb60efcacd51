/*
 * Builds the display entries for database keys and puts them in reading order. describeObject uses
 * the parsed tag even when the parse fails, so a key that is not a tag gets an empty kind and
 * itself as name.
 */
#include "admin_protocol/profile_objects.h"

#include <algorithm>
#include <cwctype>
#include <tuple>

#include "admin_protocol/object_tag.h"

namespace ostrel::profiles {

namespace {

std::wstring folded(const std::wstring& text) {
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return out;
}

}  // namespace

ProfileObject describeObject(std::wstring_view key) {
    const ObjectTag tag = ParseObjectTag(key);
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
    // The case-folded name comes first, then the exact name and the key, so names that differ only
    // in case still get a fixed order.
    std::sort(objects.begin(), objects.end(), [](const ProfileObject& a, const ProfileObject& b) {
        return std::forward_as_tuple(a.kind, folded(a.name), a.name, a.key) <
               std::forward_as_tuple(b.kind, folded(b.name), b.name, b.key);
    });
}

}  // namespace ostrel::profiles
