#include "homepane/pane/gpnl_page.h"

#include "homepane/pane/general_dlg.h"

namespace homepane {

GpnlPage::GpnlPage(QWebEngineProfile* profile, QObject* parent, CGeneralDlg* pane)
    : QWebEnginePage(profile, parent), pane_(pane) {}

void GpnlPage::ShowOwnPage(const QString& html, const QUrl& baseUrl) {
    ownPagePending_ = true;
    setHtml(html, baseUrl);
}

bool GpnlPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The browser turns setHtml into a navigation of the main frame to a "data:" address. Only
    // the program itself starts such a "typed" navigation; a page's own are of other types.
    if (ownPagePending_ && type == NavigationTypeTyped && isMainFrame &&
        url.scheme() == QLatin1String("data")) {
        ownPagePending_ = false;
        return true;
    }
    // None of the pane's pages redirects, and a redirect is nobody's click: it neither runs a
    // command nor goes anywhere.
    if (type == NavigationTypeRedirect) {
        return false;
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
