// The overview pane as the plug-in object's pane provider: CGeneralDlg panes, the documentation
// copy and the profile-database connection they share.
#pragma once

#include "homepane/com/pane_provider.h"

namespace homepane {

class GeneralPaneProvider final : public PaneProvider {
  public:
    std::unique_ptr<CPluginDlg> CreatePane() override;
    void CopyDocumentation(const std::u16string& sourceProfile,
                           const std::u16string& targetProfile) override;
    void ReleaseProcessResources() override;
};

}  // namespace homepane
