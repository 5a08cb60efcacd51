// The scripts the pane runs in its pages, kept as .js files in the pane's Qt resources.
#pragma once

#include <QString>

#include "homepane/pane/page_composer.h"

namespace homepane {

// The web channel's client followed by the pane's bridge script, injected into every page;
// empty when the web channel's client is missing.
QString PaneBridgeScript();

// A call of the fill script with `values` as its JSON argument.
QString FillValuesCall(const ElementTexts& values);

}  // namespace homepane
