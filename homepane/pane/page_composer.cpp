#include "homepane/pane/page_composer.h"

#include <QFile>

#include "homepane/com/plugin_interfaces.h"
#include "homepane/pane/object_tag.h"
#include "homepane/pane/profile_database.h"
#include "homepane/pane/strings.h"
#include "homepane/pane/value_parsers.h"
#include "platform/text/charset.h"

namespace homepane {

namespace {

constexpr int kOuterPage = 18204;
constexpr int kBitmapType = 2;
constexpr int kBackgroundBitmap = 18254;
constexpr std::uint32_t kEnabledBit = 0x1;
constexpr std::uint32_t kLevelMask = 0x38;

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    for (std::size_t at = text.find(what); at != std::wstring::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

TemplatePair GeneralTemplates(const std::wstring& app, const CommunityInfo& communityInfo) {
    const ObjectTag tag = ParseObjectTag(app);
    if (tag.name == L"application") {
        return communityInfo.programId == 0 ? TemplatePair{18207, 18206}
                                            : TemplatePair{18258, 18206};
    }
    if (tag.name == L"platform") {
        return {18238, 18239};
    }
    if (tag.name == L"component") {
        const std::wstring type = tag.Attribute(L"type");
        if (type == L"shared") {
            return {18249, 18248};
        }
        if (type == L"standalone") {
            return {18251, 18250};
        }
    }
    return {};
}

// Each fill step catches its own failures: the element then keeps its template text.
void AddDocumentation(ElementTexts& out, const std::wstring& key,
                      std::optional<std::wstring>& loadedDocumentation) {
    try {
        if (auto text = ReadTextProperty(key, PublicDocumentation())) {
            loadedDocumentation = *text;
            out.emplace_back(L"DESCRIPTION", *text);
        }
    } catch (const std::exception&) {
    }
}

void AddStatus(ElementTexts& out, const std::wstring& key) {
    int id = IDS_ENABLED;
    try {
        id = (ProfileDatabase::Instance().GetFlags(key) & kEnabledBit) ? IDS_ENABLED : IDS_DISABLED;
    } catch (const std::exception&) {
    }
    out.emplace_back(L"STATUS", LoadString(id));
}

void AddSecurityLevel(ElementTexts& out, const std::wstring& key) {
    std::uint32_t level = 0;
    try {
        level = ProfileDatabase::Instance().GetFlags(key) & kLevelMask;
    } catch (const std::exception&) {
        return;
    }
    std::wstring text;
    switch (level) {
        case 0x08:
            text = LoadString(IDS_LEVEL_CUSTOM);
            break;
        case 0x10:
            text = LoadString(IDS_LEVEL_HIGH);
            break;
        case 0x18:
            text = LoadString(IDS_LEVEL_MEDIUM);
            break;
        case 0x20:
            text = LoadString(IDS_LEVEL_MEDIUM_LOW);
            break;
        case 0x28:
            text = LoadString(IDS_LEVEL_LOW);
            break;
        default:
            break;
    }
    out.emplace_back(L"SECURITY_LEVEL", text);
}

void AddCommunity(ElementTexts& out, const CommunityInfo& info) {
    out.emplace_back(L"CONTRIBUTOR", info.contributor);
    out.emplace_back(L"REVISIONNUMBER",
                     FormatNumber(LoadString(IDS_NUMBER_FORMAT), info.revisionNumber));
}

void AddActivation(ElementTexts& out) {
    bool active = false;
    try {
        active = ProfileDatabase::Instance().IsActive();
    } catch (const std::exception&) {
    }
    out.emplace_back(L"STATUS", LoadString(active ? IDS_DEACTIVATE : IDS_ACTIVATE));
}

}  // namespace

TemplatePair ChooseTemplates(int category, const std::wstring& app,
                             const CommunityInfo& communityInfo) {
    switch (category) {
        case PDP_CAT_POLICIES:
            return {18241, 18240};
        case PDP_CAT_GENERAL:
            return GeneralTemplates(app, communityInfo);
        case PDP_CAT_ASSIGNED_COMPONENTS:
            return {18215, 18214};
        case PDP_CAT_ASSIGNED_COMPONENT:
            return {18242, 18243};
        case PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY:
            return {18252, 18253};
        case PDP_CAT_APPLICATIONS:
            return {18245, 18244};
        case PDP_CAT_COMPONENTS:
            return {18247, 18246};
        case PDP_CAT_SECURITY_LEVELS:
            return {18255, 18254};
        case PDP_CAT_SECURITY_LEVEL:
            return {18257, 18256};
        case PDP_CAT_START:
            return {18260, 18259};
        default:
            return {};
    }
}

std::wstring LoadTemplate(int number) {
    if (number == 0) {
        return {};
    }
    InitPaneResources();
    QFile file(QStringLiteral(":/homepane/23/%1").arg(number));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return ostrel::text::fromLocal(std::string_view(bytes.constData(), bytes.size()));
}

std::wstring BackgroundAddress() {
    return QStringLiteral("qrc:/homepane/%1/%2")
        .arg(kBitmapType)
        .arg(kBackgroundBitmap)
        .toStdWString();
}

std::wstring ComposePageText(int category, const std::wstring& app,
                             const CommunityInfo& communityInfo) {
    std::wstring page = LoadTemplate(kOuterPage);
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
            AddDocumentation(out,
                             tag.HasAttribute(L"reference") ? tag.Attribute(L"reference") : app,
                             loadedDocumentation);
            break;
        case PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY:
        case PDP_CAT_SECURITY_LEVEL:
            AddDocumentation(out, app, loadedDocumentation);
            break;
        case PDP_CAT_START:
            AddActivation(out);
            break;
        default:
            break;
    }
    return out;
}

}  // namespace homepane
