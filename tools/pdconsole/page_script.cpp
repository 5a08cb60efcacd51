#include "tools/pdconsole/page_script.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPixmap>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <charconv>
#include <cstdio>
#include <functional>

#include "platform/text/utf.h"
#include "tools/pdconsole/console_callback.h"
#include "tools/pdconsole/event_wait.h"
#include "tools/pdconsole/plugin_host.h"

namespace pdconsole {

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

void clickLink(QWidget* pane, const QString& address) {
    if (QWebEngineView* view = browserOf(pane)) {
        PageDriver(view).click(address);
    }
}

OptionMatch parsePageOption(const std::vector<std::string>& args, std::size_t& i,
                            PageScript& script, XportRequest& xport, std::string& error) {
    const std::string& arg = args[i];
    auto values = [&](std::size_t n) {
        if (i + n >= args.size()) {
            error = arg + " needs " + std::to_string(n) + (n == 1 ? " value" : " values");
            return false;
        }
        return true;
    };
    if (arg == "--save") {
        script.save = true;
    } else if (arg == "--dump") {
        script.dump = true;
    } else if (arg == "--type" || arg == "--click" || arg == "--screenshot") {
        if (!values(1)) {
            return OptionMatch::BadValues;
        }
        const std::string& v = args[++i];
        if (arg == "--type") {
            script.type = v;
        } else if (arg == "--click") {
            script.clicks.push_back(v);
        } else {
            script.screenshot = v;
        }
    } else if (arg == "--export" || arg == "--import") {
        const bool import = arg == "--import";
        if (!values(import ? 3 : 2)) {
            return OptionMatch::BadValues;
        }
        xport.kind = import ? XportRequest::Kind::Import : XportRequest::Kind::Export;
        xport.source = args[++i];
        xport.target = args[++i];
        if (import) {
            const std::string& m = args[++i];
            auto [end, ec] = std::from_chars(m.data(), m.data() + m.size(), xport.method);
            if (ec != std::errc() || end != m.data() + m.size()) {
                error = "bad import method: " + m;
                return OptionMatch::BadValues;
            }
        }
    } else {
        return OptionMatch::NotMine;
    }
    return OptionMatch::Taken;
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
        if (!pane->grab().save(QString::fromStdString(*script.screenshot), "PNG")) {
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

}  // namespace pdconsole
