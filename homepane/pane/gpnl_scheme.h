// The "gpnl:" scheme of the pane's command links, as the pane's browser knows it.
#pragma once

class QWebEngineProfile;

namespace homepane {

// Gives the pane's browser profile the handler of "gpnl:" addresses. The scheme itself is
// registered once per process when the library is loaded (see gpnl_scheme.cpp).
void InstallGpnlSchemeHandler(QWebEngineProfile* profile);

}  // namespace homepane
