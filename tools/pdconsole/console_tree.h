// What the console's tree shows: the start page, the list pages and the objects of the profile
// database under their display names, each with the categories the plug-in offers for its kind.
// Built as plain data so that the window only draws it.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "admin_protocol/profile_objects.h"
#include "tools/pdconsole/plugin_host.h"

namespace tools::pdconsole {

// A node the pane can show: what IPDPlugin::Load is given.
struct NodeTarget {
    PDP_CATEGORY category = PDP_CAT_EXEC;
    std::u16string app;
    std::u16string extra;
    bool operator==(const NodeTarget&) const = default;
};

struct ConsoleNode {
    QString text;
    QString toolTip;
    std::optional<NodeTarget> target;  // none: selecting the node shows no pane
    std::vector<ConsoleNode> children;
};

enum class DatabaseState {
    Ready,       // readable and protection active: the tree shows its objects
    Missing,     // no file
    Inactive,    // protection is off (or was never switched on)
    Unreadable,  // cannot be opened or read: damaged, not a database, no permission
};

struct DatabaseListing {
    DatabaseState state = DatabaseState::Missing;
    std::string path;
    std::string problem;  // why it is unreadable, in words
    std::vector<ostrel::profiles::ProfileObject> objects;
};

// Reads the database at `path` without writing or creating anything.
DatabaseListing readDatabase(const std::string& path);

// The top-level nodes: with a Ready database Start, Programs, Components, Platforms and Security
// levels; otherwise the one node that says why there is nothing to show.
std::vector<ConsoleNode> buildTree(const std::vector<ConfigRow>& configs,
                                   const DatabaseListing& database);

}  // namespace tools::pdconsole
