/*
 * Builds the pane's page and the values filled into it. ComposePageText loads the outer page
 * template from the Qt resources. It replaces the page's placeholders with the background address
 * and with the node's information and tasks templates, which are chosen by category and, for
 * general nodes, by the node's tag. CollectValues then reads the node's values from the profile
 * database as element/text pairs. Each read catches its own failure, so a missing database leaves
 * the template texts in place. IsPaneAddress decides which addresses count as the pane's own.
 */
#include "homepane/pane/page_composer.h"

#include <QFile>
#include <QUrl>

#include "admin_protocol/object_tag.h"
#include "admin_protocol/profile_properties.h"
#include "homepane/com/plugin_interfaces.h"
#include "homepane/pane/profile_database.h"
#include "homepane/pane/strings.h"
#include "homepane/pane/value_parsers.h"
#include "platform/text/charset.h"

namespace homepane {

using ostrel::profiles::ObjectTag;
using ostrel::profiles::ParseObjectTag;

namespace {

namespace profiles = ostrel::profiles;

// Resource types and numbers of the module's page templates and bitmap.
constexpr int kHtmlType = 23;
constexpr int kBitmapType = 2;
constexpr int kOuterPage = 18204;
// The resource type is part of every address, so one number can name two resources: 18254 is both
// the tasks template of kSecurityLevels and, under type 2, the background bitmap.
constexpr int kBackgroundBitmap = 18254;

// The (information, tasks) template pair of each kind of node.
constexpr TemplatePair kApplication{18207, 18206};
// Community applications share the tasks template of plain applications and differ only in their
// information template.
constexpr TemplatePair kCommunityApplication{18258, 18206};
constexpr TemplatePair kPlatform{18238, 18239};
constexpr TemplatePair kSharedComponent{18249, 18248};
constexpr TemplatePair kStandaloneComponent{18251, 18250};
constexpr TemplatePair kPolicies{18241, 18240};
constexpr TemplatePair kAssignedComponents{18215, 18214};
constexpr TemplatePair kAssignedComponent{18242, 18243};
constexpr TemplatePair kComponentAssignedToPolicy{18252, 18253};
constexpr TemplatePair kApplications{18245, 18244};
constexpr TemplatePair kComponents{18247, 18246};
constexpr TemplatePair kSecurityLevels{18255, 18254};
constexpr TemplatePair kSecurityLevel{18257, 18256};
constexpr TemplatePair kStart{18260, 18259};

// The folder of the module's resources, pages and bitmaps alike.
const QString kResourceFolder = QStringLiteral("/homepane/");

// The arg calls fill the placeholders in order, %1 and %2 with root and folder, then %3 and %4
// with the numbers: root ":", type 23 and number 18204 give ":/homepane/23/18204".
QString ResourceAddress(const QString& root, int type, int number) {
    return QStringLiteral("%1%2%3/%4").arg(root, kResourceFolder).arg(type).arg(number);
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    // The search resumes after the inserted text, so a replacement that itself holds the
    // placeholder is not replaced again.
    for (std::size_t at = text.find(what); at != std::wstring::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

TemplatePair GeneralTemplates(const std::wstring& app, const CommunityInfo& communityInfo) {
    const ObjectTag tag = ParseObjectTag(app);
    if (tag.name == L"application") {
        // Program id 0 selects the plain application pair, and any other id selects the community
        // pair.
        return communityInfo.programId == 0 ? kApplication : kCommunityApplication;
    }
    if (tag.name == L"platform") {
        return kPlatform;
    }
    if (tag.name == L"component") {
        const std::wstring type = tag.Attribute(L"type");
        if (type == L"shared") {
            return kSharedComponent;
        }
        if (type == L"standalone") {
            return kStandaloneComponent;
        }
    }
    // Any other tag, or a component of another type, gets the zero pair, which LoadTemplate turns
    // into empty texts.
    return {};
}

// Each fill step catches its own failures: the element then keeps its template text.
void AddDocumentation(ElementTexts& out, const std::wstring& key,
                      std::optional<std::wstring>& loadedDocumentation) {
    try {
        // Nothing is added when the property is absent. loadedDocumentation is overwritten only
        // when a text is read, and the dialog later uses it as the node's stored documentation.
        if (auto text = ReadTextProperty(key, PublicDocumentation())) {
            loadedDocumentation = *text;
            out.emplace_back(L"DESCRIPTION", *text);
        }
    } catch (const std::exception&) {
        // Unreadable documentation: the element keeps its template text.
    }
}

void AddStatus(ElementTexts& out, const std::wstring& key) {
    StringId id = StringId::IDS_ENABLED;
    try {
        id = (ProfileDatabase::Instance().GetFlags(key) & profiles::kObjectEnabled)
                 ? StringId::IDS_ENABLED
                 : StringId::IDS_DISABLED;
    } catch (const std::exception&) {
        // No flags word or no database: the status keeps its default, enabled.
    }
    // Unlike the security level, the status element is always written and falls back to the
    // enabled text when the read fails.
    out.emplace_back(L"STATUS", LoadString(id));
}

void AddSecurityLevel(ElementTexts& out, const std::wstring& key) {
    std::uint32_t level = 0;
    try {
        level = ProfileDatabase::Instance().GetFlags(key) & profiles::kSecurityLevelMask;
    } catch (const std::exception&) {
        return;  // no flags word: the element keeps its template text
    }
    std::wstring text;
    switch (static_cast<profiles::SecurityLevel>(level)) {
        case profiles::SecurityLevel::Custom:
            text = LoadString(StringId::IDS_LEVEL_CUSTOM);
            break;
        case profiles::SecurityLevel::High:
            text = LoadString(StringId::IDS_LEVEL_HIGH);
            break;
        case profiles::SecurityLevel::Medium:
            text = LoadString(StringId::IDS_LEVEL_MEDIUM);
            break;
        case profiles::SecurityLevel::MediumLow:
            text = LoadString(StringId::IDS_LEVEL_MEDIUM_LOW);
            break;
        case profiles::SecurityLevel::Low:
            text = LoadString(StringId::IDS_LEVEL_LOW);
            break;
        default:
            // An unknown level still adds the element with an empty text, so it blanks the
            // template text instead of keeping it.
            break;  // any other level shows as an empty text
    }
    out.emplace_back(L"SECURITY_LEVEL", text);
}

void AddCommunity(ElementTexts& out, const CommunityInfo& info) {
    out.emplace_back(L"CONTRIBUTOR", info.contributor);
    // The revision number is formatted with the IDS_NUMBER_FORMAT string from the module's
    // resources.
    out.emplace_back(L"REVISIONNUMBER",
                     FormatNumber(LoadString(StringId::IDS_NUMBER_FORMAT), info.revisionNumber));
}

void AddActivation(ElementTexts& out) {
    bool active = false;
    try {
        active = ProfileDatabase::Instance().IsActive();
    } catch (const std::exception&) {
        // No state stored or no database: the product counts as not active.
    }
    // An active product gets the IDS_DEACTIVATE text, and an inactive one or a failed read gets
    // IDS_ACTIVATE.
    out.emplace_back(L"STATUS",
                     LoadString(active ? StringId::IDS_DEACTIVATE : StringId::IDS_ACTIVATE));
}

}  // namespace

TemplatePair ChooseTemplates(int category, const std::wstring& app,
                             const CommunityInfo& communityInfo) {
    switch (category) {
        case PDP_CAT_POLICIES:
            return kPolicies;
        case PDP_CAT_GENERAL:
            return GeneralTemplates(app, communityInfo);
        case PDP_CAT_ASSIGNED_COMPONENTS:
            return kAssignedComponents;
        case PDP_CAT_ASSIGNED_COMPONENT:
            return kAssignedComponent;
        case PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY:
            return kComponentAssignedToPolicy;
        case PDP_CAT_APPLICATIONS:
            return kApplications;
        case PDP_CAT_COMPONENTS:
            return kComponents;
        case PDP_CAT_SECURITY_LEVELS:
            return kSecurityLevels;
        case PDP_CAT_SECURITY_LEVEL:
            return kSecurityLevel;
        case PDP_CAT_START:
            return kStart;
        // Unlisted categories give the zero pair, and so a page with empty information and tasks
        // sections.
        default:
            return {};
    }
}

std::wstring LoadTemplate(int number) {
    // Number 0 is the zero pair's "no template" and loads nothing.
    if (number == 0) {
        return {};
    }
    InitPaneResources();
    QFile file(ResourceAddress(QStringLiteral(":"), kHtmlType, number));
    // A missing or unreadable template gives an empty text, not an error.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // The template bytes are decoded with the local character set.
    return ostrel::text::fromLocal(std::string_view(bytes.constData(), bytes.size()));
}

std::wstring BackgroundAddress() {
    return ResourceAddress(QStringLiteral("qrc:"), kBitmapType, kBackgroundBitmap).toStdWString();
}

// The page is given qrc: addresses, which IsPaneAddress accepts, while LoadTemplate reads the same
// resources through the ":" file path.
std::wstring OuterPageAddress() {
    return ResourceAddress(QStringLiteral("qrc:"), kHtmlType, kOuterPage).toStdWString();
}

bool IsPaneAddress(const std::wstring& address) {
    // In StrictMode a malformed address becomes invalid instead of being repaired, and an invalid
    // address is never the pane's.
    const QUrl url(QString::fromStdWString(address), QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    if (url == QUrl(QStringLiteral("about:blank"))) {
        return true;
    }
    // The path as the resource system will resolve it: no way out of the module's folder.
    const QString path = url.adjusted(QUrl::NormalizePathSegments).path();
    return url.scheme() == QLatin1String("qrc") && url.host().isEmpty() &&
           path.startsWith(kResourceFolder);
}

std::wstring ComposePageText(int category, const std::wstring& app,
                             const CommunityInfo& communityInfo) {
    std::wstring page = LoadTemplate(kOuterPage);
    // The background is replaced before the templates are inserted, so an OSTREL_BACKGROUND inside
    // a template stays as written.
    ReplaceAll(page, L"OSTREL_BACKGROUND", BackgroundAddress());
    const TemplatePair templates = ChooseTemplates(category, app, communityInfo);
    ReplaceAll(page, L"OSTREL_DESCRIPTION", LoadTemplate(templates.information));
    ReplaceAll(page, L"OSTREL_WIZARD", LoadTemplate(templates.tasks));
    return page;
}

ElementTexts CollectValues(int category, const std::wstring& app,
                           const CommunityInfo& communityInfo,
                           std::optional<std::wstring>& loadedDocumentation) {
    ElementTexts out;
    const ObjectTag tag = ParseObjectTag(app);
    switch (category) {
        case PDP_CAT_GENERAL:
            // An application gets documentation, status, security level and, when it has a program
            // id, community values. A component gets only documentation, and a platform gets
            // documentation and security level.
            if (tag.name == L"application") {
                AddDocumentation(out, app, loadedDocumentation);
                AddStatus(out, app);
                AddSecurityLevel(out, app);
                if (communityInfo.programId != 0) {
                    AddCommunity(out, communityInfo);
                }
            } else if (tag.name == L"component") {
                AddDocumentation(out, app, loadedDocumentation);
            } else if (tag.name == L"platform") {
                AddDocumentation(out, app, loadedDocumentation);
                AddSecurityLevel(out, app);
            }
            break;
        case PDP_CAT_ASSIGNED_COMPONENT:
            AddStatus(out, app);
            // An assigned component's status comes from the node itself, but its documentation
            // comes from the node named by its reference attribute when that attribute is present.
            AddDocumentation(out,
                             tag.HasAttribute(L"reference") ? tag.Attribute(L"reference") : app,
                             loadedDocumentation);
            break;
        case PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY:
        case PDP_CAT_SECURITY_LEVEL:
            AddDocumentation(out, app, loadedDocumentation);
            break;
        case PDP_CAT_START:
            // The start page reads no node, only the product's activation state.
            AddActivation(out);
            break;
        default:
            // Other categories fill nothing and show their templates as they are.
            break;
    }
    return out;
}

}  // namespace homepane
