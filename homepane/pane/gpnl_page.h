// The pane's browser page and the object its bridge script talks to: both hand what happens in
// the page to the pane (CGeneralDlg).
#pragma once

#include <QObject>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace homepane {

class CGeneralDlg;

// The browser page: every navigation passes the pane's command-link check first.
class GpnlPage : public QWebEnginePage {
  public:
    GpnlPage(QWebEngineProfile* profile, QObject* parent, CGeneralDlg* pane);
    // The next navigation to `url` was already judged by the pane and proceeds.
    void AllowOnce(const QUrl& url) { allowOnce_ = url; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    CGeneralDlg* pane_;
    QUrl allowOnce_;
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
