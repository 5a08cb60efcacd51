// The module's string table.
#pragma once

#include <string>

namespace homepane {

enum class StringId : int {
    IDS_PANE_NAME = 18101,
    IDS_CATEGORY_DESCRIPTION = 18102,
    IDS_LEVEL_CUSTOM = 18111,
    IDS_LEVEL_HIGH = 18112,
    IDS_LEVEL_MEDIUM = 18114,
    IDS_LEVEL_MEDIUM_LOW = 18117,
    IDS_LEVEL_LOW = 18118,
    IDS_LOADING = 18120,
    IDS_ENABLED = 18122,
    IDS_DISABLED = 18123,
    IDS_NUMBER_FORMAT = 18124,
    IDS_ACTIVATE = 18125,
    IDS_DEACTIVATE = 18126,
};

// The empty text for a number the table does not hold.
std::wstring LoadString(StringId id);

// Renders a message-table pattern whose only insert is "%1!ld!" (or "%1").
std::wstring FormatNumber(const std::wstring& pattern, unsigned long number);

// Makes the pane's Qt resources (templates, bitmap, strings, scripts) reachable.
void InitPaneResources();

}  // namespace homepane
