// The objects a profile database holds, as the console's tree and `ostrel-profiles list-objects`
// show them: kind and display name read from the identifier string, in one order for both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::profiles {

struct ProfileObject {
    std::wstring key;   // the identifier string, which is the database key
    std::wstring kind;  // the tag's name ("application", "platform", ...); empty when no tag
    std::wstring name;  // the tag's "name" attribute, else its "id", else the whole key
};

// Reads kind and display name from an identifier such as <application id="x" name="X"/>. The
// tag grammar is the console's: attribute values in double quotes, a backslash escapes a double
// quote or a backslash inside them. Reading stops at the first malformed attribute.
ProfileObject describeObject(std::wstring_view key);

// The order people read: by kind, then by display name without regard to case, then by key.
void sortObjects(std::vector<ProfileObject>& objects);

}  // namespace ostrel::profiles
