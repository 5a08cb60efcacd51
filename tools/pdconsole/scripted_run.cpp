/*
 * Runs one scripted session. run() goes through createPane, loadNode, runSteps and closePane in
 * that order, and the steps share the window, the pane pointer and the callback. createPane shows
 * a top-level window and asks the plug-in to create its pane with that window's native handle as
 * parent. The returned handle is turned back into a widget and laid out to fill the window.
 * loadNode gives the plug-in its node, and the page steps act on the resulting pane.
 */
#include "tools/pdconsole/scripted_run.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/text/utf.h"
#include "tools/pdconsole/page_script.h"

namespace tools::pdconsole {

ScriptedRun::ScriptedRun(PluginHost& host, const Options& options)
    : host_(host), options_(options), callback_(ConsoleCallback::create()) {}

ScriptedRun::~ScriptedRun() {
    closePane();
}

int ScriptedRun::run() {
    // Returns 1 without loading or closing when no pane exists; the destructor still runs
    // closePane.
    if (!createPane())
        return 1;
    loadNode();
    const int code = runSteps();
    closePane();
    return code;
}

bool ScriptedRun::createPane() {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(QStringLiteral("pdconsole"));
    window_->resize(800, 600);
    auto* layout = new QVBoxLayout(window_.get());  // owned by the window
    layout->setContentsMargins(0, 0, 0, 0);
    window_->show();

    HWND64 child = 0;
    const HRESULT hr =
        host_.plugin()->Create(handleFromWidget(window_.get()), callback_.get(), &child);
    // A zero child handle counts as failure even when Create succeeded; E_FAIL is then reported
    // instead of the success code.
    if (FAILED(hr) || child == 0) {
        std::fprintf(stderr, "pdconsole: %s\n",
                     describeFailure("the plug-in made no pane", FAILED(hr) ? hr : E_FAIL).c_str());
        return false;
    }
    pane_ = widgetFromHandle<QWidget>(child);
    layout->addWidget(pane_);
    pane_->show();
    return true;
}

void ScriptedRun::loadNode() {
    // Dereferences the optional app and category, so both must be set before run().
    Bstr app(ostrel::text::utf8ToUtf16(*options_.app));
    Bstr extra(ostrel::text::utf8ToUtf16(options_.extra));
    host_.plugin()->Load(static_cast<PDP_CATEGORY>(*options_.category), app.get(), extra.get());
    // Handles events queued by Load before the page steps start.
    QCoreApplication::processEvents();
}

int ScriptedRun::runSteps() {
    return runPageScript(host_.plugin(), pane_, *callback_.get(), options_.page);
}

void ScriptedRun::closePane() {
    // Close is sent only once a pane was created. Clearing pane_ makes the destructor's second
    // call skip Close.
    if (pane_ && host_.plugin())
        host_.plugin()->Close();
    pane_ = nullptr;
    window_.reset();
}

}  // namespace tools::pdconsole
