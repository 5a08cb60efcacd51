// What the plug-in object needs from the pane library: the overview pane, the documentation copy
// behind IPDXport, and the release of the profile-database connection at module unload. The
// pane library (homepane/pane) defines these; without it plain_pane.cpp stands in.
#pragma once

#include <memory>
#include <string>

#include "homepane/com/plugin_dlg.h"

namespace homepane {

// A new overview pane object (CGeneralDlg): not yet a window (CPluginDlg::Create makes it one),
// no callback yet. Null when it cannot be made.
std::unique_ptr<CPluginDlg> CreateGeneralPane();

// IPDXport::Export and ::Import: copy "Public Documentation" from one profile object to another.
// Never throws; every failure ends the copy quietly.
void CopyDocumentation(const std::u16string& sourceProfile, const std::u16string& targetProfile);

// Module unload: close the profile-database connection when one was opened.
void ReleaseProfileConnection();

}  // namespace homepane
