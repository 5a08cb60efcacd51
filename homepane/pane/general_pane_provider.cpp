/*
 * Plugs CGeneralDlg panes into the plug-in object's pane provider and forwards the documentation
 * copy and the connection release to the pane library.
 */
#include "homepane/pane/general_pane_provider.h"

#include "homepane/pane/general_dlg.h"
#include "homepane/pane/xport.h"

namespace homepane {

std::unique_ptr<CPluginDlg> GeneralPaneProvider::CreatePane() {
    return std::make_unique<CGeneralDlg>();
}

void GeneralPaneProvider::CopyDocumentation(const std::u16string& sourceProfile,
                                            const std::u16string& targetProfile) {
    // This call is qualified so that it reaches the free function rather than this member.
    homepane::CopyDocumentation(sourceProfile, targetProfile);
}

void GeneralPaneProvider::ReleaseProcessResources() {
    ReleaseProfileConnection();
}

}  // namespace homepane
