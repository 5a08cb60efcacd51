// The pane's browser page and the object its bridge script talks to: both hand what happens in
// the page to the pane (CGeneralDlg).
#pragma once

#include <QObject>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace homepane {

class CGeneralDlg;

// The browser page: it shows the pane's own pages only, and every navigation passes the pane's
// check first (a command link goes to the console instead).
class GpnlPage : public QWebEnginePage {
  public:
    GpnlPage(QWebEngineProfile* profile, QObject* parent, CGeneralDlg* pane);
    // Shows a page the pane composed, under `baseUrl`.
    void ShowOwnPage(const QString& html, const QUrl& baseUrl);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    CGeneralDlg* pane_;
    bool ownPagePending_ = false;
};

// What the page's own script reports: edits of the text area and clicks on links, with the
// link's address exactly as the page writes it (the browser would lower-case the scheme).
class PaneBridge : public QObject {
    Q_OBJECT
  public:
    explicit PaneBridge(CGeneralDlg* pane) : pane_(pane) {}
  public slots:
    void edited(const QString& text);
    void linkClicked(const QString& address);

  private:
    CGeneralDlg* pane_;
};

}  // namespace homepane
