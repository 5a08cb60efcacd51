#include "tools/pdconsole/page_script.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPixmap>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>
#include <cstdio>
#include <functional>

#include "platform/text/utf.h"
#include "tools/pdconsole/console_callback.h"
#include "tools/pdconsole/event_wait.h"
#include "tools/pdconsole/plugin_host.h"

namespace tools::pdconsole {

namespace {

constexpr int kFillWaitMs = 15000;
constexpr int kStepWaitMs = 5000;
const char* const kDumpIds[] = {"DESCRIPTION", "STATUS", "SECURITY_LEVEL", "CONTRIBUTOR",
                                "REVISIONNUMBER"};
// What the console reads of an element: a text area's value, else the text it shows.
const QString kReadElement = QStringLiteral(
    "function(id){var e=document.getElementById(id);"
    "return e ? (e instanceof HTMLTextAreaElement ? e.value : e.innerText) : null;}");

// A text as a JSON string literal, which is also a JavaScript string literal: page scripts get
// their arguments this way, never pasted into code.
QString jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

class PageDriver {
  public:
    explicit PageDriver(QWebEngineView* view) : view_(view) {}

    QVariant run(const QString& script) {
        QVariant result;
        bool done = false;
        view_->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        waitUntil([&] { return done; }, kStepWaitMs);
        return result;
    }

    QVariant text(const char* id) {
        return run(
            QStringLiteral("(%1)(%2)").arg(kReadElement, jsonString(QString::fromLatin1(id))));
    }

    // The texts of several elements in one call (null for a missing one): each call waits for a
    // round trip to the page's process.
    QJsonArray texts(const QStringList& ids) {
        const QVariant json =
            run(QStringLiteral("JSON.stringify(%1.map(%2))")
                    .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids))
                                               .toJson(QJsonDocument::Compact)),
                         kReadElement));
        return QJsonDocument::fromJson(json.toString().toUtf8()).array();
    }

    // Replaces the text area's content and raises the input event typing raises.
    bool type(const QString& text) {
        return run(QStringLiteral("(function(t){var e=document.getElementById('DESCRIPTION');"
                                  "if(!(e instanceof HTMLTextAreaElement))return false;e.focus();"
                                  "e.value=t;e.dispatchEvent(new InputEvent('input',"
                                  "{bubbles:true,inputType:'insertReplacementText'}));"
                                  "return true;})(%1)")
                       .arg(jsonString(text)))
            .toBool();
    }

    // A click on a link to the address, as the user makes one.
    void click(const QString& address) {
        run(QStringLiteral(
                "(function(h){var a=document.createElement('a');a.href=h;"
                "a.textContent=h;document.body.appendChild(a);a.click();a.remove();})(%1)")
                .arg(jsonString(address)));
    }

  private:
    QWebEngineView* view_;
};

bool isModified(IPDPlugin* plugin) {
    LONG modified = 0;
    plugin->IsModified(&modified);
    return modified != 0;
}

void dump(PageDriver& page, IPDPlugin* plugin) {
    QStringList ids;
    for (const char* id : kDumpIds) {
        ids << QString::fromLatin1(id);
    }
    const QJsonArray values = page.texts(ids);
    QString line = QStringLiteral("{");
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QJsonValue v = values.at(i);  // undefined past the end: no answer reads as null
        line += jsonString(ids[i]) + QLatin1Char(':') +
                (v.isString() ? jsonString(v.toString()) : QStringLiteral("null")) +
                QLatin1Char(',');
    }
    line += QStringLiteral("\"modified\":") +
            (isModified(plugin) ? QStringLiteral("true") : QStringLiteral("false")) +
            QLatin1Char('}');
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

QWebEngineView* browserOf(QWidget* pane) {
    return pane ? pane->findChild<QWebEngineView*>() : nullptr;
}

// Counts the paints of one widget: the view shows the browser's frames through a child widget,
// which paints once a delivered frame has been drawn.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintCounter() override { widget_->removeEventFilter(this); }
    int paints() const { return paints_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint)
            ++paints_;
        return false;
    }

  private:
    QWidget* widget_;
    int paints_ = 0;
};

// The page's content as it stands is in the next frame the browser makes: the second animation
// frame callback runs only once the frame after the first callback has been produced. The flag
// lives in the console's own script world, out of the page's reach.
const QString kPaintedProbe = QStringLiteral(
    "(function(){window.ostrelPainted=false;requestAnimationFrame(function(){"
    "requestAnimationFrame(function(){window.ostrelPainted=true;});});return true;})()");
const QString kPaintedCheck = QStringLiteral("window.ostrelPainted===true");
constexpr int kPaintWaitMs = 1000;

// Waits until the browser has made a frame with the page as it is now and the view has painted
// after that; false when no such frame came in time.
bool waitForPaintedPage(QWebEngineView* view) {
    QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
    PaintCounter counter(surface);
    bool started = false;
    view->page()->runJavaScript(kPaintedProbe, QWebEngineScript::ApplicationWorld,
                                [&started](const QVariant&) { started = true; });
    if (!waitUntil([&] { return started; }, kStepWaitMs))
        return false;
    bool painted = false;
    const bool framed = waitUntil(
        [&] {
            bool answered = false;
            view->page()->runJavaScript(kPaintedCheck, QWebEngineScript::ApplicationWorld,
                                        [&](const QVariant& v) {
                                            painted = v.toBool();
                                            answered = true;
                                        });
            waitUntil([&] { return answered; }, kStepWaitMs);
            return painted;
        },
        kStepWaitMs);
    if (!framed)
        return false;
    // The frame travels from the browser to the view on its own; let the view draw it. A view
    // that drew it before the counter saw it is simply waited for a moment longer.
    const int before = counter.paints();
    surface->update();
    waitUntil([&] { return counter.paints() > before; }, kPaintWaitMs);
    return true;
}

}  // namespace

bool waitForFilledPage(QWidget* pane) {
    return browserOf(pane) &&
           waitUntil([&] { return pane->property("ostrelPageFilled").toBool(); }, kFillWaitMs);
}

QJsonObject pageValues(QWidget* pane, IPDPlugin* plugin) {
    QJsonObject values;
    QWebEngineView* view = browserOf(pane);
    if (!view) {
        return values;
    }
    QStringList ids;
    for (const char* id : kDumpIds) {
        ids << QString::fromLatin1(id);
    }
    const QJsonArray texts = PageDriver(view).texts(ids);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        values.insert(ids[i], texts.at(i).isString() ? texts.at(i) : QJsonValue());
    }
    values.insert(QStringLiteral("modified"), isModified(plugin));
    return values;
}

bool typeDocumentation(QWidget* pane, const QString& text) {
    QWebEngineView* view = browserOf(pane);
    return view && PageDriver(view).type(text);
}

std::optional<QImage> paintedPicture(QWidget* pane) {
    QWebEngineView* view = browserOf(pane);
    if (!view || !waitForPaintedPage(view))
        return std::nullopt;
    return pane->grab().toImage();
}

void clickLink(QWidget* pane, const QString& address) {
    if (QWebEngineView* view = browserOf(pane)) {
        PageDriver(view).click(address);
    }
}

int runPageScript(IPDPlugin* plugin, QWidget* pane, ConsoleCallback& callback,
                  const PageScript& script) {
    if (!script.any()) {
        return 0;
    }
    auto* view = pane ? pane->findChild<QWebEngineView*>() : nullptr;
    if (!view ||
        !waitUntil([&] { return pane->property("ostrelPageFilled").toBool(); }, kFillWaitMs)) {
        std::fprintf(stderr, "pdconsole: page not filled\n");
        return 3;
    }
    PageDriver page(view);
    if (script.type) {
        const QString text = QString::fromStdString(*script.type);
        const bool differs = page.text("DESCRIPTION").toString() != text;
        if (!page.type(text)) {
            std::fprintf(stderr, "pdconsole: the page has no text area to type into\n");
            return 4;
        }
        // The pane hears of the edit from the page; wait until it has.
        if (differs && !waitUntil([&] { return isModified(plugin); }, kStepWaitMs)) {
            std::fprintf(stderr, "pdconsole: the pane did not see the typing\n");
            return 4;
        }
    }
    int events = 0;
    callback.setListener([&events](const LaunchEventRecord&) { ++events; });
    for (const std::string& address : script.clicks) {
        const int before = events;
        bool navigated = false;
        auto connection = QObject::connect(view->page(), &QWebEnginePage::loadStarted,
                                           [&navigated] { navigated = true; });
        page.click(QString::fromStdString(address));
        // A command link reaches the console; any other link makes the browser move.
        waitUntil([&] { return events != before || navigated; }, kStepWaitMs);
        QObject::disconnect(connection);
    }
    callback.setListener(nullptr);
    if (script.save) {
        plugin->Save();
    }
    if (script.dump) {
        dump(page, plugin);
    }
    if (script.screenshot) {
        const std::optional<QImage> picture = paintedPicture(pane);
        if (!picture) {
            std::fprintf(stderr, "pdconsole: the page was not painted\n");
            return 5;
        }
        if (!picture->save(QString::fromStdString(*script.screenshot), "PNG")) {
            std::fprintf(stderr, "pdconsole: cannot write %s\n", script.screenshot->c_str());
            return 5;
        }
    }
    return 0;
}

int runXport(IPDPlugin* plugin, const XportRequest& request) {
    IPDXport* xport = nullptr;
    if (!plugin || FAILED(plugin->QueryInterface(IID_IPDXport, reinterpret_cast<void**>(&xport))) ||
        !xport) {
        std::fprintf(stderr, "pdconsole: the plug-in has no IPDXport\n");
        return 1;
    }
    const auto owner = ComPtr<IPDXport>::attach(xport);  // releases the reference
    Bstr manifest(u"");
    Bstr source(ostrel::text::utf8ToUtf16(request.source));
    Bstr target(ostrel::text::utf8ToUtf16(request.target));
    const HRESULT hr = request.kind == XportRequest::Kind::Export
                           ? xport->Export(manifest.get(), source.get(), target.get(), 0)
                           : xport->Import(manifest.get(), source.get(), target.get(),
                                           static_cast<PDP_IMPORT_METHOD>(request.method), nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "pdconsole: %s\n", describeFailure("the copy", hr).c_str());
        return 1;
    }
    return 0;
}

}  // namespace tools::pdconsole
