// Stand-in for the pane library while it is not part of the build: a plain child pane with no
// page, no documentation copy and no profile database.
#include "homepane/com/pane_factory.h"

namespace homepane {

std::unique_ptr<CPluginDlg> CreateGeneralPane() {
    return std::make_unique<CPluginDlg>();
}

void CopyDocumentation(const std::u16string&, const std::u16string&) {}

void ReleaseProfileConnection() {}

}  // namespace homepane
