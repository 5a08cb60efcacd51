// The profile properties the console's plug-ins store, the flags their writers give a value, and
// the meaning of an object's flags word: one table for the overview pane, ostrel-profiles and
// the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ostrel::profiles {

// Every property here is stored with this type number.
inline constexpr std::int32_t kPropertyType = 1;
// The flags the console's writers store with a value.
inline constexpr std::uint32_t kWriteFlags = 0x4000;

// Property numbers; the name column of the table below goes with each into the store.
inline constexpr std::int32_t kPublicDocumentation = 910;           // text
inline constexpr std::int32_t kCommunityProgramId = 950;            // unsigned
inline constexpr std::int32_t kCommunityRevisionNumber = 951;       // unsigned
inline constexpr std::int32_t kCommunityContributor = 952;          // text
inline constexpr std::int32_t kCommunityRevisionDescription = 953;  // text
inline constexpr std::int32_t kCommunityContributorAccount = 954;   // text

struct PropertyName {
    std::int32_t id;
    std::wstring_view name;
};

inline constexpr std::array<PropertyName, 6> kPropertyNames{{
    {kPublicDocumentation, L"Public Documentation"},
    {kCommunityProgramId, L"CommunityProgramId"},
    {kCommunityRevisionNumber, L"CommunityRevisionNumber"},
    {kCommunityContributor, L"CommunityContributor"},
    {kCommunityRevisionDescription, L"CommunityRevisionDescription"},
    {kCommunityContributorAccount, L"CommunityContributorAccount"},
}};

// The flags word of a profile object: whether it is enabled, and its security level.
inline constexpr std::uint32_t kObjectEnabled = 0x01;
inline constexpr std::uint32_t kSecurityLevelMask = 0x38;
enum class SecurityLevel : std::uint32_t {
    Custom = 0x08,
    High = 0x10,
    Medium = 0x18,
    MediumLow = 0x20,
    Low = 0x28,
};

// The stored name of a property; empty for a number the table does not hold.
constexpr std::wstring_view propertyName(std::int32_t id) {
    for (const auto& entry : kPropertyNames) {
        if (entry.id == id) {
            return entry.name;
        }
    }
    return {};
}

}  // namespace ostrel::profiles
