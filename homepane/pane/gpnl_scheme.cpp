#include "homepane/pane/gpnl_scheme.h"

#include <QByteArray>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace homepane {

namespace {

const QByteArray kScheme = QByteArrayLiteral("gpnl");

// Qt WebEngine ignores schemes registered after its context has started, and a scheme it does
// not know makes links to it go to the desktop instead of reaching the page's
// acceptNavigationRequest. The plug-in cannot run code before its host starts Qt WebEngine
// other than at load time, so the registration is a static initialiser: it runs when the module
// is loaded (the console loads it before it makes its application object) or, in a program
// linking the pane library, before main. It sits in the same object file as the handler the
// pane installs, so the linker takes it from the static library whenever the pane is linked.
const bool kSchemeRegistered = [] {
    if (QWebEngineUrlScheme::schemeByName(kScheme).name().isEmpty()) {
        QWebEngineUrlScheme scheme(kScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    return true;
}();

// Loads nothing: command links are cancelled before they get here, and any other "gpnl:"
// address has no page behind it.
class GpnlSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }
};

}  // namespace

void InstallGpnlSchemeHandler(QWebEngineProfile* profile) {
    profile->installUrlSchemeHandler(kScheme, new GpnlSchemeHandler(profile));
}

}  // namespace homepane
