// Which templates make a node's page, the page text put together from them, and the values
// the profile database puts into the page's elements.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "homepane/pane/profile_values.h"

namespace homepane {

struct TemplatePair {
    int information = 0;  // replaces OSTREL_DESCRIPTION
    int tasks = 0;        // replaces OSTREL_WIZARD
    bool operator==(const TemplatePair&) const = default;
};

TemplatePair ChooseTemplates(int category, const std::wstring& app,
                             const CommunityInfo& communityInfo);

// A template's text: its 8-bit bytes in the process charset; the empty text when missing.
std::wstring LoadTemplate(int number);

// Address of the background bitmap 18254 (resource type 2) in the module's resources.
std::wstring BackgroundAddress();

// Address of the outer page template 18204: the base address of the composed page.
std::wstring OuterPageAddress();

// Whether the pane's browser may show `address`: about:blank and the module's own resources
// (qrc:/homepane/...), nothing else.
bool IsPaneAddress(const std::wstring& address);

// Template 18204 with the background address and the node's two fragments put in.
std::wstring ComposePageText(int category, const std::wstring& app,
                             const CommunityInfo& communityInfo);

// Element id and the text FillValues gives it, in fill order.
using ElementTexts = std::vector<std::pair<std::wstring, std::wstring>>;

// Reads the node's values from the profile database. `loadedDocumentation` receives the
// documentation when one was found and shown; it is left alone otherwise.
ElementTexts CollectValues(int category, const std::wstring& app,
                           const CommunityInfo& communityInfo,
                           std::optional<std::wstring>& loadedDocumentation);

}  // namespace homepane
