// bench_bare_web_page: the least a Qt program does to show a web page in a window and read a
// value back from it, printed as one line; the start-up benchmark's comparator for pdconsole
// filling its pane.
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    // Off the record, as the pane's; it outlives the page.
    auto* profile = new QWebEngineProfile(&app);
    auto* page = new QWebEnginePage(profile, &view);
    view.setPage(page);
    view.resize(800, 600);
    view.show();
    QObject::connect(page, &QWebEnginePage::loadFinished, [page](bool) {
        page->runJavaScript(QStringLiteral("document.getElementById('STATUS').innerText"),
                            [](const QVariant& value) {
                                std::printf("%s\n", value.toString().toUtf8().constData());
                                std::fflush(stdout);
                                QCoreApplication::quit();
                            });
    });
    page->setHtml(QStringLiteral("<html><body><p id=\"STATUS\">Enabled</p></body></html>"));
    return app.exec();
}
