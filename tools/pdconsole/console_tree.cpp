/*
 * Turns the profile database and the plug-in's configuration rows into the console's tree.
 * readDatabase opens the store read-only and settles on one DatabaseState, keeping the objects
 * only when every step succeeds. buildTree then returns either a single explanation node, or the
 * Start page followed by one node per kGroups entry. Start and the list pages appear only when the
 * plug-in offers their category for the class "undef". Each object gets one child per
 * configuration row matching its kind.
 */
#include "tools/pdconsole/console_tree.h"

#include "admin_protocol/profile_store.h"
#include "platform/text/utf.h"
#include "tools/pdconsole/categories.h"

namespace tools::pdconsole {

namespace {

namespace profiles = ostrel::profiles;

// The console's top level: each group lists the objects of one kind (the plug-in's class word)
// and shows the list page of `listPage` when the plug-in offers it for the class "undef".
struct Group {
    const char* text;
    const char16_t* kind;
    std::optional<PDP_CATEGORY> listPage;
    const char16_t* listApp;
};

constexpr char16_t kUndefClass[] = u"undef";
const Group kGroups[] = {
    {"Programs", u"application", PDP_CAT_APPLICATIONS, u"<applications/>"},
    {"Components", u"component", PDP_CAT_COMPONENTS, u"<components/>"},
    {"Platforms", u"platform", std::nullopt, u""},
    {"Security levels", u"helper", std::nullopt, u""},
};

bool offers(const std::vector<ConfigRow>& configs, std::u16string_view kind, PDP_CATEGORY cat) {
    for (const ConfigRow& row : configs) {
        if (row.className == kind && row.category == cat) {
            return true;
        }
    }
    return false;
}

ConsoleNode categoryNode(PDP_CATEGORY category, const std::u16string& app) {
    return {categoryWords(category),
            QString::fromLatin1(categoryName(category)),
            NodeTarget{category, app, {}},
            {}};
}

// An object with its categories, in the plug-in's order; selecting the object itself shows its
// "General" pane, or its only category's.
ConsoleNode objectNode(const std::vector<ConfigRow>& configs,
                       const profiles::ProfileObject& object) {
    // The object's key becomes the app of every category node under it, so each of its panes loads
    // that object.
    const std::u16string app = ostrel::text::toUtf16(object.key);
    ConsoleNode node{QString::fromStdWString(object.name),
                     QString::fromStdWString(object.key),
                     std::nullopt,
                     {}};
    for (const ConfigRow& row : configs) {
        if (row.className == ostrel::text::toUtf16(object.kind)) {
            node.children.push_back(categoryNode(row.category, app));
        }
    }
    // The first child becomes the target, and a General child then replaces it; e.g. Permissions,
    // General, Options selects General, a lone Options selects Options, and with no children the
    // node has no target.
    for (const ConsoleNode& child : node.children) {
        if (!node.target || child.target->category == PDP_CAT_GENERAL) {
            node.target = child.target;
        }
    }
    return node;
}

ConsoleNode explanation(const DatabaseListing& database) {
    const QString path = QString::fromStdString(database.path);
    // Unreadable falls to default; Ready never reaches here, because buildTree calls this only for
    // the other states.
    switch (database.state) {
        case DatabaseState::Missing:
            return {QStringLiteral("No profile database"),
                    QStringLiteral("There is no profile database at %1: OSTREL has stored no "
                                   "profiles on this machine yet.")
                        .arg(path),
                    std::nullopt,
                    {}};
        case DatabaseState::Inactive:
            return {QStringLiteral("OSTREL protection is not active"),
                    QStringLiteral("The profile database %1 belongs to a product whose protection "
                                   "is off; its profiles are shown once protection is on "
                                   "(ostrel-profiles set-active 1).")
                        .arg(path),
                    std::nullopt,
                    {}};
        default:
            return {QStringLiteral("The profile database cannot be read"),
                    QStringLiteral("%1: %2").arg(path, QString::fromStdString(database.problem)),
                    std::nullopt,
                    {}};
    }
}

}  // namespace

DatabaseListing readDatabase(const std::string& path) {
    DatabaseListing listing;
    listing.path = path;
    profiles::ProfileStore store(path);
    int status = store.open(profiles::OpenMode::ExistingReadOnly);
    // A missing file is its own state rather than a failure, so it gets no problem text.
    if (status == ADMIN_NO_DATABASE) {
        listing.state = DatabaseState::Missing;
        return listing;
    }
    bool active = false;
    // Each step runs only after ADMIN_OK, so status ends as the first failure; on failure the
    // objects are cleared, so a partial list is never shown.
    if (status == ADMIN_OK) {
        status = store.isActive(active);
    }
    if (status == ADMIN_OK) {
        status = store.listObjects(listing.objects);
    }
    if (status != ADMIN_OK) {
        listing.state = DatabaseState::Unreadable;
        listing.problem = profiles::describeStatus(status);
        listing.objects.clear();
        return listing;
    }
    // The objects are kept even when protection is off, but buildTree then shows only the
    // explanation.
    listing.state = active ? DatabaseState::Ready : DatabaseState::Inactive;
    return listing;
}

std::vector<ConsoleNode> buildTree(const std::vector<ConfigRow>& configs,
                                   const DatabaseListing& database) {
    if (database.state != DatabaseState::Ready) {
        return {explanation(database)};
    }
    std::vector<ConsoleNode> top;
    // Start comes first and belongs to no group; without an "undef" Start row it is left out.
    if (offers(configs, kUndefClass, PDP_CAT_START)) {
        top.push_back(categoryNode(PDP_CAT_START, u"<start/>"));
    }
    for (const Group& group : kGroups) {
        ConsoleNode node{QString::fromLatin1(group.text), {}, std::nullopt, {}};
        // A group without a list page, or whose page the plug-in does not offer, is still shown,
        // but selecting it shows no pane.
        if (group.listPage && offers(configs, kUndefClass, *group.listPage)) {
            node.target = NodeTarget{*group.listPage, group.listApp, {}};
            node.toolTip = QString::fromLatin1(categoryName(*group.listPage));
        }
        // Objects keep the database's order within a group; an object whose kind matches no
        // group's kind appears nowhere.
        for (const auto& object : database.objects) {
            if (ostrel::text::toUtf16(object.kind) == group.kind) {
                node.children.push_back(objectNode(configs, object));
            }
        }
        top.push_back(std::move(node));
    }
    return top;
}

}  // namespace tools::pdconsole
