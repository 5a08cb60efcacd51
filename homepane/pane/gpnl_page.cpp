#include "homepane/pane/gpnl_page.h"

#include "homepane/pane/general_dlg.h"

namespace homepane {

GpnlPage::GpnlPage(QWebEngineProfile* profile, QObject* parent, CGeneralDlg* pane)
    : QWebEnginePage(profile, parent), pane_(pane) {}

bool GpnlPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    if (!allowOnce_.isEmpty() && url == allowOnce_) {
        allowOnce_.clear();
        return true;
    }
    return pane_->OnBeforeNavigate(url.toString().toStdWString());
}

void PaneBridge::edited(const QString& text) {
    pane_->OnDocumentationEdited(text.toStdWString());
}

void PaneBridge::linkClicked(const QString& address) {
    pane_->OnLinkClicked(address.toStdWString());
}

}  // namespace homepane
