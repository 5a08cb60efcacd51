// What the plug-in object needs from the pane the module ships: the pane itself, the
// documentation copy behind IPDXport, and the release of whatever the pane keeps open for the
// process. The module's entry points hand one provider to the class factory; the plug-in object
// knows nothing of how the pane is built.
#pragma once

#include <memory>
#include <string>

#include "homepane/com/plugin_dlg.h"

namespace homepane {

class PaneProvider {
  public:
    virtual ~PaneProvider() = default;

    // A new pane object: not yet a window (CPluginDlg::Create makes it one), no callback yet.
    // Null when it cannot be made.
    virtual std::unique_ptr<CPluginDlg> CreatePane() = 0;

    // IPDXport::Export and ::Import: copy the documentation from one profile object to
    // another. Never throws; every failure ends the copy quietly.
    virtual void CopyDocumentation(const std::u16string& sourceProfile,
                                   const std::u16string& targetProfile) = 0;

    // Module unload: close what the pane opened for the process.
    virtual void ReleaseProcessResources() = 0;
};

}  // namespace homepane
