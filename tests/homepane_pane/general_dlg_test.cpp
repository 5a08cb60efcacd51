// The overview pane with its real browser, offscreen, over a seeded database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <map>
#include <vector>

#include "homepane/com/plugin_interfaces.h"
#include "homepane/pane/general_dlg.h"
#include "platform/text/utf.h"
#include "tests/homepane_pane/test_env.h"

namespace {

using namespace homepane;

// The console's side: records every LaunchEvent.
class RecordingCallback final : public IPDPluginCallback {
  public:
    // One LaunchEvent call as received, compared field by field through the defaulted equality.
    struct Event {
        std::u16string command;
        int number;
        std::u16string argument;
        bool operator==(const Event&) const = default;
    };
    // Events are appended in call order, so front() is the first command seen and back() the
    // latest.
    std::vector<Event> events;

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        return S_OK;
    }
    // The count is kept but never acted on, because the object lives in the fixture and is not
    // freed through Release.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // The pane must send each command without waiting and without a result slot. Both BSTRs are
    // copied into owned strings before the call returns.
    HRESULT LaunchEvent(BSTR cmd, INT n, BSTR arg, LONG sync, VARIANT* res) override {
        EXPECT_EQ(sync, 0);
        EXPECT_EQ(res, nullptr);
        events.push_back({std::u16string(bstrView(cmd)), n, std::u16string(bstrView(arg))});
        return S_OK;
    }
    HRESULT SetMenu(INT) override { return S_OK; }
    HRESULT SetToolBar(INT, INT) override { return S_OK; }
    HRESULT SetAccelerator(INT, INT) override { return S_OK; }
    HRESULT BrowseForProfile(PDP_CATEGORY, BSTR, BSTR, BSTR, BSTR*) override { return S_OK; }

  private:
    ULONG refs_ = 1;
};

// Encodes text the way the tests expect stored documentation to look: each UTF-16 unit low byte
// first, then two zero bytes. For example, u"ab" gives 61 00 62 00 00 00.
std::vector<std::uint8_t> string_data_parser_bytes(const std::u16string& text) {
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Runs the event loop until `done` holds, at most `ms` milliseconds.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    // Events are pumped in slices of at most 20 ms, so the deadline is checked at least that
    // often. done() is tested before the clock, so a condition that already holds returns true at
    // once.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// An HTTP server on 127.0.0.1 that answers each request with a redirect to the address its path
// names, and counts the requests.
class RedirectServer {
  public:
    // Listening without a port lets the system pick a free one. Tests read it back through Address
    // and never choose one themselves.
    explicit RedirectServer(std::map<QByteArray, QByteArray> targets)
        : targets_(std::move(targets)) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Every pending connection is drained on each signal, since one newConnection can
            // stand for several sockets.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                Serve(socket);
            }
        });
    }
    QString Address(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    int requests = 0;

  private:
    void Serve(QTcpSocket* socket) {
        // Each socket deletes itself once disconnected, so the server keeps no list of sockets.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // The request line is split on spaces, so the second word is the path. value() gives
            // an empty key when there is no second word.
            const QList<QByteArray> words = socket->readAll().split(' ');
            // The counter goes up before the path is looked up, so any contact with the server
            // makes requests non-zero.
            ++requests;
            // A path not in the table is added by operator[] with an empty target, which gives an
            // empty Location header.
            const QByteArray target = targets_[words.value(1)];
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + target +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // Closing after the single response ends each exchange, matching the Connection: close
            // header.
            socket->disconnectFromHost();
        });
    }
    std::map<QByteArray, QByteArray> targets_;
    QTcpServer server_;
};

class PaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test builds a fresh pane, created without a parent and wired to the recording
        // callback before it is shown.
        pane_ = std::make_unique<CGeneralDlg>();
        pane_->Create(nullptr);
        pane_->SetCallback(&callback_);
        pane_->resize(640, 480);
        pane_->show();
    }
    // The pane is destroyed here, before the members go. Otherwise seed_, which is declared last,
    // would be destroyed before the pane.
    void TearDown() override { pane_.reset(); }

    // The load message is sent, then events are pumped until the page sets its ostrelPageFilled
    // property. A false return means the page did not fill within WaitFor's default 20 seconds.
    bool Load(int category, const std::u16string& app) {
        PluginLoadRequest request{app, u"", category};
        CPluginDlg::SendPaneMessage(pane_.get(), WM_PDP_LOAD, &request);
        return WaitFor([&] { return pane_->property("ostrelPageFilled").toBool(); });
    }
    void Save() { CPluginDlg::SendPaneMessage(pane_.get(), WM_PDP_SAVE, nullptr); }

    // Runs page script in the page's own world and returns its result.
    QVariant Js(const QString& script) {
        QVariant result;
        bool done = false;
        // runJavaScript delivers its result through the callback during event processing, so
        // events are pumped until done is set. On timeout, an empty QVariant is returned.
        pane_->Browser()->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done; }));
        return result;
    }
    QString Text(const char* id) {
        // Returns a textarea's value and any other element's innerText. A missing id yields null,
        // which toString() turns into an empty QString.
        return Js(QStringLiteral("(function(){var e=document.getElementById('%1');"
                                 "return e ? (e instanceof HTMLTextAreaElement ? e.value : "
                                 "e.innerText) : null;})()")
                      .arg(QLatin1String(id)))
            .toString();
    }
    void Type(const QString& text) {
        // The value is set directly and a bubbling input event is then dispatched, so listeners in
        // the page see the same event that real typing would raise.
        Js(QStringLiteral(
               "(function(t){var e=document.getElementById('DESCRIPTION');e.focus();"
               "e.value=t;e.dispatchEvent(new InputEvent('input',{bubbles:true}));})(%1)")
               .arg(JsonString(text)));
    }
    void Click(const QString& href) {
        // A temporary anchor is clicked so that the navigation starts inside the page, as a user's
        // click would. In contrast, page()->load starts navigation from the program.
        Js(QStringLiteral("(function(h){var a=document.createElement('a');a.href=h;"
                          "document.body.appendChild(a);a.click();a.remove();})(%1)")
               .arg(JsonString(href)));
    }
    static QString JsonString(const QString& s) {
        QString out = QStringLiteral("\"");
        for (QChar c : s) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
            }
            if (c.unicode() < 0x20 || c == QLatin1Char('<')) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
        return out + QLatin1Char('"');
    }
    // Pumps events for a fixed half second. It is used where a test checks that nothing happens,
    // since there is no event to wait for.
    void Settle() {
        QElapsedTimer t;
        t.start();
        WaitFor([&] { return t.elapsed() > 500; });
    }

    // Declared before pane_, so the callback outlives the pane.
    RecordingCallback callback_;
    std::unique_ptr<CGeneralDlg> pane_;
    Seed seed_;
};

// The start page's status text follows the activation state at load time, and a reload after a
// change shows the new state.
TEST_F(PaneTest, StartPageShowsActivation) {
    seed_.Active(true);
    ASSERT_TRUE(Load(PDP_CAT_START, u"<start/>"));
    EXPECT_EQ(Text("STATUS"), QStringLiteral("Deactivate OSTREL"));
    EXPECT_FALSE(pane_->IsModified());
    seed_.Active(false);
    ASSERT_TRUE(Load(PDP_CAT_START, u"<start/>"));
    EXPECT_EQ(Text("STATUS"), QStringLiteral("Activate OSTREL"));
}

TEST_F(PaneTest, ProgramPageWithCommunity) {
    const std::wstring app = L"<application id=\"gd1\"/>";
    seed_.Text(app, 910, u"Browser docs")
        .Flags(app, 0x11)
        .Uint(app, 950, 5)
        .Uint(app, 951, 3)
        .Text(app, 952, u"Ann");
    ASSERT_TRUE(Load(PDP_CAT_GENERAL, ostrel::text::toUtf16(app)));
    EXPECT_EQ(Text("DESCRIPTION"), QStringLiteral("Browser docs"));
    EXPECT_EQ(Text("STATUS"), QStringLiteral("Enabled"));
    EXPECT_EQ(Text("SECURITY_LEVEL"), QStringLiteral("High"));
    EXPECT_EQ(Text("CONTRIBUTOR"), QStringLiteral("Ann"));
    EXPECT_EQ(Text("REVISIONNUMBER"), QStringLiteral("3"));
    EXPECT_FALSE(pane_->IsModified());
}

// Each text is stored both as a description and as a contributor name, and must come back as plain
// text. No extra b, img or script element may appear, and no injected script may set window.pwned.
TEST_F(PaneTest, HostileTextsShowLiterally) {
    const std::u16string texts[] = {
        u"quote \" and 'single' and back\\slash",
        u"</script><script>window.pwned=1</script>",
        u"'); alert(1); //",
        u"<b>bold</b><img src=x onerror=\"window.pwned=1\">",
        u"\"); window.pwned=1; (\"",
        u"line one\nline two \u2028 sep",
    };
    int n = 0;
    for (const auto& text : texts) {
        // n is incremented inside the first expression, so app uses n and contributor uses n+1.
        // For example, the first pass seeds inj0 and injc1, which keeps every key distinct across
        // passes.
        const std::wstring app =
            L"<component type=\"shared\" id=\"inj" + std::to_wstring(n++) + L"\"/>";
        const std::wstring contributor = L"<application id=\"injc" + std::to_wstring(n) + L"\"/>";
        seed_.Text(app, 910, text);
        ASSERT_TRUE(Load(PDP_CAT_GENERAL, ostrel::text::toUtf16(app)));
        EXPECT_EQ(Text("DESCRIPTION"), QString::fromStdU16String(text));
        EXPECT_FALSE(pane_->IsModified());
        seed_.Text(contributor, 952, text).Uint(contributor, 950, 1);
        ASSERT_TRUE(Load(PDP_CAT_GENERAL, ostrel::text::toUtf16(contributor)));
        EXPECT_EQ(Text("CONTRIBUTOR"), QString::fromStdU16String(text));
        EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('b,img,script').length")).toInt(), 1)
            << "only the page's own script element";
        EXPECT_FALSE(Js(QStringLiteral("typeof window.pwned !== 'undefined'")).toBool());
    }
}

TEST_F(PaneTest, CommandLinksReachTheConsoleAndThePageStays) {
    ASSERT_TRUE(Load(PDP_CAT_GENERAL, u"<application id=\"links\"/>"));
    // The list is cleared after loading so that only events from the clicks below are checked.
    callback_.events.clear();
    // The page's own STATUS link on a program page sends execute_command with 17.
    Js(QStringLiteral("document.getElementById('STATUS').click()"));
    ASSERT_TRUE(WaitFor([&] { return !callback_.events.empty(); }));
    EXPECT_EQ(callback_.events.front(), (RecordingCallback::Event{u"execute_command", 17, u""}));
    // An empty number after the last colon arrives as 0.
    Click(QStringLiteral("gpnl:switch_category:"));
    ASSERT_TRUE(WaitFor([&] { return callback_.events.size() == 2; }));
    EXPECT_EQ(callback_.events.back(), (RecordingCallback::Event{u"switch_category", 0, u""}));
    Click(QStringLiteral("GPNL:execute_command:17"));
    // Nothing should arrive that could be waited for, so a fixed pause comes before the count.
    Settle();
    EXPECT_EQ(callback_.events.size(), 2u) << "capitals are not a command link";
}

TEST_F(PaneTest, LinksStillWorkWhenTheBrowserNavigatesItself) {
    ASSERT_TRUE(Load(PDP_CAT_GENERAL, u"<application id=\"nav\"/>"));
    callback_.events.clear();
    // The navigation to a command link is started by the program, not the page. The command must
    // still reach the callback, and the page must not be replaced.
    pane_->Browser()->page()->load(QUrl(QStringLiteral("gpnl:execute_command:11")));
    ASSERT_TRUE(WaitFor([&] { return !callback_.events.empty(); }));
    EXPECT_EQ(callback_.events.front(), (RecordingCallback::Event{u"execute_command", 11, u""}));
    Settle();
    EXPECT_EQ(Text("STATUS"), QStringLiteral("Enabled")) << "the page stays";
}

// The pane shows its own pages only: another page, which could send the console commands or show
// what it likes in the pane's look, never loads, whoever starts the navigation.
TEST_F(PaneTest, OtherPagesNeverLoad) {
    // Targets are written as local files: one plain page, plus two pages that refresh at once, one
    // to a command link and one to that plain page.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto writePage = [&](const char* name, const QByteArray& html) {
        QFile file(folder.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
        return QUrl::fromLocalFile(file.fileName()).toString();
    };
    const QString target =
        writePage("target.html", "<html><body><a id=\"STATUS\">Taken over</a></body></html>");
    const auto refreshTo = [](const QString& address) {
        return "<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + address.toUtf8() +
               "\"></head><body><a id=\"STATUS\">Taken over</a></body></html>";
    };
    const QString toCommand = writePage("to-command.html", refreshTo("gpnl:execute_command:1"));
    const QString toFile = writePage("to-file.html", refreshTo(target));
    // The server covers redirects that come from an HTTP response: /command redirects to a command
    // link and /file to the local page.
    RedirectServer server({{"/command", "gpnl:execute_command:2"}, {"/file", target.toUtf8()}});
    // Each address is tried twice below: once loaded by the program and once assigned by page
    // script.
    const QString addresses[] = {toCommand, toFile, server.Address("/command"),
                                 server.Address("/file"), target};

    ASSERT_TRUE(Load(PDP_CAT_GENERAL, u"<application id=\"own\"/>"));
    QWebEnginePage* page = pane_->Browser()->page();
    // The address is remembered so that any move away from it counts as a navigation.
    const QUrl shown = page->url();
    // Becomes true if anything got through: a command event, a new address, or a STATUS text other
    // than the pane's own. Each foreign page sets that text to Taken over.
    const auto changed = [&] {
        return !callback_.events.empty() || page->url() != shown ||
               Text("STATUS") != QStringLiteral("Enabled");
    };
    callback_.events.clear();
    for (const QString& address : addresses) {
        page->load(QUrl(address));
        // WaitFor must time out here. A true result within two seconds means one of the three
        // changes happened.
        EXPECT_FALSE(WaitFor(changed, 2000)) << "the program loads " << address.toStdString();
        Js(QStringLiteral("location.href = %1").arg(JsonString(address)));
        EXPECT_FALSE(WaitFor(changed, 2000)) << "the page goes to " << address.toStdString();
    }
    // Zero means the browser never even fetched the HTTP addresses.
    EXPECT_EQ(server.requests, 0);
    // The pane's own links still work.
    Js(QStringLiteral("document.getElementById('STATUS').click()"));
    EXPECT_TRUE(WaitFor([&] { return !callback_.events.empty(); }));
}

// Typing sets the modified flag, and Save writes the text and clears the flag. Typing the earlier
// text again still counts as a change, because the stored value is now the new one.
TEST_F(PaneTest, TypingSavingAndModifiedState) {
    const std::wstring app = L"<application id=\"edit\"/>";
    seed_.Text(app, 910, u"before");
    ASSERT_TRUE(Load(PDP_CAT_GENERAL, ostrel::text::toUtf16(app)));
    EXPECT_FALSE(pane_->IsModified());
    Type(QStringLiteral("after \"edit\""));
    ASSERT_TRUE(WaitFor([&] { return pane_->IsModified(); }));
    Save();
    // The stored bytes are compared in the encoding that string_data_parser_bytes builds.
    EXPECT_EQ(seed_.Get(app, 910), string_data_parser_bytes(u"after \"edit\""));
    EXPECT_FALSE(pane_->IsModified()) << "clean after Save";
    Type(QStringLiteral("before"));
    ASSERT_TRUE(WaitFor([&] { return pane_->IsModified(); }));
}

// With no stored documentation, the description shows template text. Since the user never edited
// it, Save must leave the key unstored.
TEST_F(PaneTest, UntouchedTemplateTextIsNoEditAndIsNotSaved) {
    const std::wstring app = L"<application id=\"nodoc\"/>";
    ASSERT_TRUE(Load(PDP_CAT_GENERAL, ostrel::text::toUtf16(app)));
    EXPECT_TRUE(Text("DESCRIPTION").startsWith(QStringLiteral("A Program")));
    EXPECT_FALSE(pane_->IsModified());
    Save();
    EXPECT_FALSE(seed_.Has(app, 910));
}

// A second load into the same pane replaces the first node's description with the new category's
// template text and leaves the pane unmodified.
TEST_F(PaneTest, SecondLoadShowsTheNewNode) {
    seed_.Text(L"<application id=\"one\"/>", 910, u"first node");
    ASSERT_TRUE(Load(PDP_CAT_GENERAL, u"<application id=\"one\"/>"));
    EXPECT_EQ(Text("DESCRIPTION"), QStringLiteral("first node"));
    ASSERT_TRUE(Load(PDP_CAT_SECURITY_LEVELS, u"<undef/>"));
    EXPECT_EQ(Text("DESCRIPTION"),
              QStringLiteral("Security Levels organize the configuration for programs..."));
    EXPECT_FALSE(pane_->IsModified());
    Save();
}

TEST_F(PaneTest, PagesWithoutTextAreaAreNeverModified) {
    for (int category : {PDP_CAT_POLICIES, PDP_CAT_APPLICATIONS, PDP_CAT_START}) {
        ASSERT_TRUE(Load(category, u"<undef/>"));
        EXPECT_FALSE(pane_->IsModified());
    }
}

TEST_F(PaneTest, TabStopsPassFocusOn) {
    ASSERT_TRUE(Load(PDP_CAT_START, u"<start/>"));
    // The first stop has zero size, so it can hold focus without taking room in the layout.
    const auto [first, last] = pane_->GetTabStops();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first->size(), QSize(0, 0));
    pane_->activateWindow();
    // Some platforms refuse window activation, so there the test is skipped instead of failed.
    if (!WaitFor([&] { return pane_->isActiveWindow(); }, 3000)) {
        GTEST_SKIP() << "this platform gives the window no focus";
    }
    // Focus arriving on a stop from outside moves on into the browser.
    const auto inBrowser = [&] {
        QWidget* f = QApplication::focusWidget();
        return f && (f == pane_->Browser() || pane_->Browser()->isAncestorOf(f));
    };
    // Tab into the first stop and Backtab into the last stop must each end in the browser.
    for (auto [stop, reason] :
         {std::pair{first, Qt::TabFocusReason}, std::pair{last, Qt::BacktabFocusReason}}) {
        // Focus is first moved to the pane itself, so setting it on a stop is a real change of
        // focus from outside.
        pane_->setFocus(Qt::OtherFocusReason);
        stop->setFocus(reason);
        EXPECT_TRUE(WaitFor(inBrowser, 3000));
    }
    // Tab on the last stop leaves the pane; with nothing else in the window it wraps round
    // to the first stop and so back into the browser, without bouncing between the stops.
    last->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(WaitFor(inBrowser, 3000));
}

}  // namespace
