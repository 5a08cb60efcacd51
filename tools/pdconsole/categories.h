// The tree categories of the console contract in the words an administrator reads, and their
// PDP_CAT_* names for tooltips and scripts.
#pragma once

#include <QString>

#include "homepane/com/plugin_interfaces.h"

namespace tools::pdconsole {

// "PDP_CAT_GENERAL" and so on; "?" for a number outside the enumeration.
const char* categoryName(homepane::PDP_CATEGORY category);
// "General", "Security levels" and so on; the number itself outside the enumeration.
QString categoryWords(homepane::PDP_CATEGORY category);

}  // namespace tools::pdconsole
