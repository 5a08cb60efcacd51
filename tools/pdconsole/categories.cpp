/*
 * Maps each PDP_CATEGORY value to its PDP_CAT_* name and to its words for an administrator, both
 * from one table indexed by the value, so the two lookups share one bounds check and always agree
 * on which values are known.
 */
#include "tools/pdconsole/categories.h"

#include <array>

namespace tools::pdconsole {

namespace {

struct Category {
    const char* name;
    const char* words;
};

// In the enumeration's order: the index is the category's value.
constexpr std::array<Category, 15> kCategories{{
    {"PDP_CAT_EXEC", "Entry point"},
    {"PDP_CAT_PERMISSION", "Permissions"},
    {"PDP_CAT_POLICIES", "Policies"},
    {"PDP_CAT_GENERAL", "General"},
    {"PDP_CAT_ASSIGNED_COMPONENTS", "Assigned components"},
    {"PDP_CAT_ASSIGNED_COMPONENT", "Assigned component"},
    {"PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY", "Assigned to a policy"},
    {"PDP_CAT_APPLICATIONS", "Programs"},
    {"PDP_CAT_COMPONENTS", "Components"},
    {"PDP_CAT_OPTIONS", "Options"},
    {"PDP_CAT_ALIASES", "Aliases"},
    {"PDP_CAT_LOG_VIEWER", "Activity monitor"},
    {"PDP_CAT_SECURITY_LEVELS", "Security levels"},
    {"PDP_CAT_SECURITY_LEVEL", "Security level"},
    {"PDP_CAT_START", "Start"},
}};

// A negative value cast to size_t wraps to a huge index and fails the same check as one past the
// end; adding a category means inserting its row at its enumeration value.
const Category* find(homepane::PDP_CATEGORY category) {
    const auto n = static_cast<std::size_t>(category);
    return n < kCategories.size() ? &kCategories[n] : nullptr;
}

}  // namespace

const char* categoryName(homepane::PDP_CATEGORY category) {
    const Category* c = find(category);
    return c ? c->name : "?";
}

QString categoryWords(homepane::PDP_CATEGORY category) {
    const Category* c = find(category);
    return c ? QString::fromLatin1(c->words) : QString::number(static_cast<int>(category));
}

}  // namespace tools::pdconsole
