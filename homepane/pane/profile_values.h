// The profile properties the overview pane uses and the reads and writes built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "admin_protocol/admin_protocol.h"

namespace homepane {

// The properties of admin_protocol/profile_properties.h as the protocol's records.
const ProfileProperty& PublicDocumentation();
const ProfileProperty& CommunityProgramId();
const ProfileProperty& CommunityRevisionNumber();
const ProfileProperty& CommunityContributor();
const ProfileProperty& CommunityRevisionDescription();
const ProfileProperty& CommunityContributorAccount();

// No value when the object does not store the property or the database fails; a stored value
// of the wrong shape throws the parser's bad_format_exception.
std::optional<std::wstring> ReadTextProperty(const std::wstring& key,
                                             const ProfileProperty& property);
std::optional<unsigned int> ReadUnsignedProperty(const std::wstring& key,
                                                 const ProfileProperty& property);

// A failing write throws transaction_exception.
void WriteTextProperty(const std::wstring& key, const ProfileProperty& property,
                       const std::wstring& text);

struct CommunityInfo {
    unsigned int programId = 0;
    unsigned int revisionNumber = 0;
    std::wstring contributor;
    std::wstring contributorAccount;
    std::wstring revisionDescription;
};

// Missing properties stay zero or empty; a bad format ends the read with the exception.
CommunityInfo ReadCommunityInfo(const std::wstring& app);

}  // namespace homepane
