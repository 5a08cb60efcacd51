/*
 * Reads and writes the pane's profile properties through the ProfileDatabase singleton. ReadValue
 * turns an absent value or any transaction_exception into no value. The typed readers parse what
 * it returns with the value parsers. ReadCommunityInfo gathers five properties of one application
 * into a CommunityInfo. Writes format the text and let database failures reach the caller.
 */
#include "homepane/pane/profile_values.h"

#include "admin_protocol/profile_properties.h"
#include "homepane/pane/profile_database.h"
#include "homepane/pane/value_parsers.h"

namespace homepane {

namespace {

namespace profiles = ostrel::profiles;

// Reads the raw value; nothing when absent or when the database fails.
std::optional<ProfileValue> ReadValue(const std::wstring& key, const ProfileProperty& property) {
    // Open is not called here; if nothing opened the database before, HasValue throws code 8 and
    // every read reports no value.
    auto& db = ProfileDatabase::Instance();
    try {
        // Asking HasValue first means GetValue runs only for stored values, so each present value
        // costs two database calls.
        if (!db.HasValue(key, property)) {
            return std::nullopt;
        }
        return db.GetValue(key, property);
    } catch (const transaction_exception&) {
        // A value the database cannot give shows as a missing one: the page keeps its template
        // text and the console goes on working.
        return std::nullopt;
    }
}

}  // namespace

// Each accessor builds its record once, on its first call, from the property id; later calls
// return the same object.
#define HOMEPANE_PROPERTY(fn, id)                                                           \
    const ProfileProperty& fn() {                                                           \
        static const ProfileProperty property{std::wstring(profiles::propertyName(id)), id, \
                                              profiles::kPropertyType};                     \
        return property;                                                                    \
    }
HOMEPANE_PROPERTY(PublicDocumentation, profiles::kPublicDocumentation)
HOMEPANE_PROPERTY(CommunityProgramId, profiles::kCommunityProgramId)
HOMEPANE_PROPERTY(CommunityRevisionNumber, profiles::kCommunityRevisionNumber)
HOMEPANE_PROPERTY(CommunityContributor, profiles::kCommunityContributor)
HOMEPANE_PROPERTY(CommunityRevisionDescription, profiles::kCommunityRevisionDescription)
HOMEPANE_PROPERTY(CommunityContributorAccount, profiles::kCommunityContributorAccount)
#undef HOMEPANE_PROPERTY

std::optional<std::wstring> ReadTextProperty(const std::wstring& key,
                                             const ProfileProperty& property) {
    const auto value = ReadValue(key, property);
    if (!value) {
        return std::nullopt;
    }
    // A parse error is not caught here and goes to the caller.
    return string_data_parser::Parse(*value);
}

std::optional<unsigned int> ReadUnsignedProperty(const std::wstring& key,
                                                 const ProfileProperty& property) {
    const auto value = ReadValue(key, property);
    if (!value) {
        return std::nullopt;
    }
    return template_data_parser<unsigned int>::Parse(*value);
}

void WriteTextProperty(const std::wstring& key, const ProfileProperty& property,
                       const std::wstring& text) {
    ProfileValue value;
    value.name = property.name;
    value.id = property.id;
    value.type = property.type;
    value.data = string_data_parser::Format(text);
    // The length is the element count of the formatted data, narrowed to 32 bits.
    value.length = static_cast<std::int32_t>(value.data.size());
    value.flags = profiles::kWriteFlags;
    // Unlike the reads, nothing catches a failed write: its transaction_exception goes to the
    // caller.
    ProfileDatabase::Instance().SetValue(key, value);
}

CommunityInfo ReadCommunityInfo(const std::wstring& app) {
    CommunityInfo info;
    // Each property is read on its own, and a missing one keeps its default. An exception from any
    // parse ends the function, and no partial CommunityInfo is returned.
    if (auto n = ReadUnsignedProperty(app, CommunityProgramId())) {
        info.programId = *n;
    }
    if (auto n = ReadUnsignedProperty(app, CommunityRevisionNumber())) {
        info.revisionNumber = *n;
    }
    if (auto t = ReadTextProperty(app, CommunityRevisionDescription())) {
        info.revisionDescription = *t;
    }
    if (auto t = ReadTextProperty(app, CommunityContributor())) {
        info.contributor = *t;
    }
    if (auto t = ReadTextProperty(app, CommunityContributorAccount())) {
        info.contributorAccount = *t;
    }
    return info;
}

}  // namespace homepane
