// The console window as an administrator uses it: the tree read from a seeded profile database,
// the real plug-in's pane for the selected node, the question about unsaved documentation, the
// log of command links, the databases it cannot show, and what the window remembers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "admin_protocol/profile_properties.h"
#include "admin_protocol/profile_store.h"
#include "platform/text/utf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_stores.h"
#include "tools/pdconsole/console_window.h"
#include "tools/pdconsole/event_wait.h"
#include "tools/pdconsole/page_script.h"

namespace {

using namespace tools::pdconsole;
namespace profiles = ostrel::profiles;

// Upper bound in milliseconds for each waitUntil on the page, pane or log; a wait that runs out
// returns false, so the surrounding ASSERT or EXPECT fails instead of the test hanging.
constexpr int kWaitMs = 15000;
const std::wstring kNotepad = L"<application id=\"notepad\" name=\"Notepad\"/>";
const std::wstring kCalc = L"<application id=\"calc\"/>";
// Its id is "z" but its name is "alpha": the tree lists it as "alpha" and first among the
// programs, so the tree shows and orders objects by name where one is given. calc has no name and
// is listed by its id.
const std::wstring kAlpha = L"<application id=\"z\" name=\"alpha\"/>";

// Stores `text` as the documentation property of the object under `key`. The ASSERT_EQ only
// returns from this helper, so a failed write is reported but the caller's seeding goes on.
// documentation() drops a trailing NUL when it reads the text back.
void setText(profiles::ProfileStore& store, const std::wstring& key, const std::wstring& text) {
    profiles::StoredValue v;
    v.id = profiles::kPublicDocumentation;
    v.type = profiles::kPropertyType;
    v.name = profiles::propertyName(v.id);
    v.flags = profiles::kWriteFlags;
    v.data = ostrel::text::toUtf16LeBytes(text, true);
    ASSERT_EQ(store.setValue(key, v), ADMIN_OK);
}

// Reads the documentation back through a store of its own on `path`, so it sees what the window
// wrote. nullopt covers both a database that will not open and an object with no documentation
// value; alpha gets no seeded documentation, so nullopt is what Cancel and Discard must leave.
std::optional<std::wstring> documentation(const std::string& path, const std::wstring& key) {
    profiles::ProfileStore store(path);
    profiles::StoredValue v;
    if (store.open() != ADMIN_OK ||
        store.getValue(key, profiles::kPublicDocumentation, v) != ADMIN_OK) {
        return std::nullopt;
    }
    std::wstring text = ostrel::text::fromUtf16LeBytes(v.data.data(), v.data.size());
    // Drops one trailing NUL so the text compares equal to a plain std::wstring.
    if (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

// One seeded database and one plug-in for the whole program: the pane keeps the process's one
// connection to the database it opened first.
struct World {
    // Seeded once in WorldEnvironment::SetUp; every test reads it, and the GoTo and Picture tests
    // add objects to it.
    ostrel::test::TempProfileDb db;
    PluginHost host;
};
// Owned by WorldEnvironment: created in SetUp, deleted and reset to null in TearDown.
World* gWorld = nullptr;

// googletest runs SetUp once before the first test and TearDown once after the last, so every test
// shares one plug-in and one database.
class WorldEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        gWorld = new World;
        std::string error;
        // The plug-in is opened before any store touches the database; `error` carries the reason
        // into the failure message.
        ASSERT_TRUE(gWorld->host.open(HOMEPANE_MODULE, error)) << error;
        profiles::ProfileStore store(gWorld->db.path());
        ASSERT_EQ(store.open(), ADMIN_OK);
        // An active database: the DatabasesWithNothingToShow test seeds one with setActive(false)
        // and expects only the "not active" node.
        store.setActive(true);
        store.setFlags(kNotepad, 0x11);
        setText(store, kNotepad, L"Notepad profile");
        store.setFlags(kCalc, 0x01);
        setText(store, kCalc, L"Calculator profile");
        store.setFlags(kAlpha, 0x18);
        // The component and the security level get documentation but no flags, and both still
        // appear in the tree, so documentation alone is enough for an object to be listed.
        setText(store, L"<component type=\"shared\" id=\"web-browsing\"/>", L"Web access");
        store.setFlags(L"<platform id=\"windows\"/>", 0x18);
        setText(store, L"<platform id=\"windows\"/>", L"Every process");
        setText(store, L"<helper id=\"level-medium\" name=\"Medium\"/>", L"Medium level");
    }
    void TearDown() override {
        // The plug-in is released explicitly before the World and its database are destroyed.
        gWorld->host.release();
        delete gWorld;
        gWorld = nullptr;
    }
};
// Registering through a static initializer installs the environment before main runs the tests.
// googletest owns the environment, and the returned pointer is kept only to force the call, hence
// [[maybe_unused]].
[[maybe_unused]] const auto* const kWorld =
    ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

// Answers the next "Save changes?" question with `answer` once it is shown; what it asked.
// Setting `tries` to 0 stops the watch.
struct Question {
    QString text;
    bool asked = false;
    // Counted down only on ticks that find no box, so at 20 ms a tick the watch gives up after
    // about 500 empty ticks.
    int tries = 500;  // 10 seconds at most
};
// Arms a 20 ms poll on the application's event loop and returns at once. It must be called before
// the action that opens the question: the message box runs a nested event loop and blocks the
// caller until answered, and the timer fires inside that loop. The shared Question lets the caller
// read the result after the lambda and timer are gone.
std::shared_ptr<Question> answerNextQuestion(QMessageBox::StandardButton answer) {
    auto question = std::make_shared<Question>();
    auto* timer =
        new QTimer(QCoreApplication::instance());  // freed with the application at the latest
    QObject::connect(timer, &QTimer::timeout, [timer, question, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The watch ends on the first tick that finds a box, or when tries drops to 0 or below.
        // Setting tries to 0 from outside makes the next empty tick take it to -1 and stop.
        if (box || --question->tries <= 0) {
            timer->stop();
            // deleteLater, because the lambda is running from this timer's own timeout signal;
            // deletion waits until control returns to the event loop.
            timer->deleteLater();
        }
        if (box) {
            question->text = box->text();
            question->asked = true;
            // Clicking the button closes the box and ends its nested loop, so the window's call
            // that asked returns to the test.
            box->button(answer)->click();
        }
    });
    timer->start(20);
    return question;
}

// One line per item, indented two spaces per level. Notepad's "Security levels" node sits at depth
// 2, so it gets four spaces, as in the expected tree.
QString render(QTreeWidgetItem* item, int depth) {
    QString text = QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char('\n');
    for (int i = 0; i < item->childCount(); ++i) {
        text += render(item->child(i), depth + 1);
    }
    return text;
}

class ConsoleWindowTest : public ::testing::Test {
  protected:
    // Each window uses the database given and a settings file in this test's own temporary folder.
    // The fixture is built anew for each test, so settings carry over between windows of one test
    // only.
    std::unique_ptr<ConsoleWindow> open(const std::string& database) {
        auto window = std::make_unique<ConsoleWindow>(
            gWorld->host,
            ConsoleSetup{database, QString::fromStdString(settings_.file("pd.conf"))});
        // Shown so that the pane paints and can take keyboard focus, as the picture and keyboard
        // tests need.
        window->show();
        return window;
    }
    std::unique_ptr<ConsoleWindow> open() { return open(gWorld->db.path()); }

    // Selects the node and waits until its pane has filled its page.
    static void select(ConsoleWindow& window, const QStringList& path) {
        QTreeWidgetItem* item = window.findNode(path);
        ASSERT_NE(item, nullptr) << path.join('/').toStdString();
        window.tree()->setCurrentItem(item);
        // Selection alone is not enough: the pane fills its page asynchronously, and reading
        // values before the wait would see the template.
        ASSERT_TRUE(waitForFilledPage(window.pane())) << path.join('/').toStdString();
    }

    // Where each window's settings are kept.
    ostrel::test::TempDir settings_{"pdconsole-settings"};
};

TEST_F(ConsoleWindowTest, TreeListsTheDatabaseByNameWithCategoriesInWords) {
    const auto window = open();
    QString tree;
    for (int i = 0; i < window->tree()->topLevelItemCount(); ++i) {
        tree += render(window->tree()->topLevelItem(i), 0);
    }
    // Within a group, children are in case-insensitive order: "alpha", "calc", "Notepad". A
    // case-sensitive order would have put "Notepad" first, because 'N' sorts before 'a'.
    EXPECT_EQ(tree.toStdString(),
              "Start\n"
              "Programs\n"
              "  alpha\n    General\n    Policies\n    Security levels\n"
              "  calc\n    General\n    Policies\n    Security levels\n"
              "  Notepad\n    General\n    Policies\n    Security levels\n"
              "Components\n"
              "  web-browsing\n    Assigned components\n    Assigned component\n"
              "    Assigned to a policy\n    General\n"
              "Platforms\n"
              "  windows\n    General\n    Policies\n    Security levels\n"
              "Security levels\n"
              "  Medium\n    Security level\n");
    // The tooltip of a category node gives the category's enum name; the tooltip of an object
    // node, below, gives its full key.
    EXPECT_EQ(window->findNode({"Programs", "Notepad", "Security levels"})->toolTip(0),
              QStringLiteral("PDP_CAT_SECURITY_LEVELS"));
    EXPECT_EQ(window->findNode({"Programs", "Notepad"})->toolTip(0),
              QString::fromStdWString(kNotepad));
}

// Scripts see the objects the tree shows, in the same order: the tool's names per kind are the
// names under each group.
TEST_F(ConsoleWindowTest, ListObjectsPrintsWhatTheTreeShows) {
    const auto window = open();
    std::map<QString, QStringList> listed;  // kind -> display names, in the tool's order
    // The tool prints one line per object: kind, display name and a third field, separated by
    // tabs. The map keeps the display names per kind in the order the tool printed them.
    FILE* pipe = popen(OSTREL_PROFILES_TOOL " list-objects", "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe)) {
        // chopped(1) drops the newline. A line longer than 511 bytes would arrive in two fgets
        // pieces, and their field counts would fail the ASSERT.
        const QStringList fields = QString::fromUtf8(line.data()).chopped(1).split('\t');
        ASSERT_EQ(fields.size(), 3) << line.data();
        listed[fields[0]] << fields[1];
    }
    // pclose returns the tool's exit status, which must be 0.
    ASSERT_EQ(pclose(pipe), 0);
    // Tree group name paired with the tool's kind for the same objects.
    const std::pair<QString, QString> groups[] = {{"Programs", "application"},
                                                  {"Components", "component"},
                                                  {"Platforms", "platform"},
                                                  {"Security levels", "helper"}};
    for (const auto& [group, kind] : groups) {
        QStringList shown;
        QTreeWidgetItem* item = window->findNode({group});
        ASSERT_NE(item, nullptr);
        for (int i = 0; i < item->childCount(); ++i) {
            shown << item->child(i)->text(0);
        }
        // listed[kind] inserts an empty list for a kind the tool never printed, so an empty group
        // matches no output.
        EXPECT_EQ(shown, listed[kind]) << group.toStdString();
    }
}

TEST_F(ConsoleWindowTest, SelectingANodeShowsItsPane) {
    const auto window = open();
    // The Start node is selected when the window opens, so a page is already loading before the
    // loop selects anything.
    ASSERT_TRUE(waitForFilledPage(window->pane())) << "the start page comes up first";
    struct Case {
        QStringList path;
        PDP_CATEGORY category;
        QJsonObject values;  // the texts the page shows
    };
    // Selecting the object node "calc" itself shows its General page. The platform's STATUS is
    // expected to be JSON null, not an empty string, and the comparison tells the two apart;
    // calc's SECURITY_LEVEL is the empty string.
    const Case cases[] = {
        {{"Programs", "Notepad", "General"},
         PDP_CAT_GENERAL,
         {{"DESCRIPTION", "Notepad profile"}, {"STATUS", "Enabled"}, {"SECURITY_LEVEL", "High"}}},
        {{"Programs", "calc"},
         PDP_CAT_GENERAL,
         {{"DESCRIPTION", "Calculator profile"}, {"STATUS", "Enabled"}, {"SECURITY_LEVEL", ""}}},
        {{"Platforms", "windows", "General"},
         PDP_CAT_GENERAL,
         {{"DESCRIPTION", "Every process"},
          {"STATUS", QJsonValue()},
          {"SECURITY_LEVEL", "Medium"}}},
        {{"Security levels", "Medium", "Security level"},
         PDP_CAT_SECURITY_LEVEL,
         {{"DESCRIPTION", "Medium level"}}},
        {{"Start"}, PDP_CAT_START, {{"STATUS", "Deactivate OSTREL"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.join('/').toStdString());
        select(*window, c.path);
        ASSERT_TRUE(window->shown());
        EXPECT_EQ(window->shown()->category, c.category);
        const QJsonObject shown = pageValues(window->pane(), gWorld->host.plugin());
        for (auto it = c.values.begin(); it != c.values.end(); ++it) {
            EXPECT_EQ(shown.value(it.key()), it.value()) << it.key().toStdString();
        }
        // Freshly selected pages must not count as edited, or the next selection would ask to
        // save.
        EXPECT_FALSE(shown.value("modified").toBool());
    }
}

TEST_F(ConsoleWindowTest, UnsavedDocumentationIsNeverLeftWithoutAsking) {
    struct Case {
        QMessageBox::StandardButton answer;
        const char* typed;
        // On true, the window stays on alpha after the question and must then be closed
        // explicitly.
        bool stays;                          // Cancel keeps the node and its edits
        std::optional<std::wstring> stored;  // alpha's documentation afterwards
    };
    const Case cases[] = {
        {QMessageBox::Cancel, "kept on screen", true, std::nullopt},
        {QMessageBox::Discard, "thrown away", false, std::nullopt},
        {QMessageBox::Save, "saved on leaving", false, L"saved on leaving"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh window per case, so each case starts with no edits and its own question.
        const auto window = open();
        select(*window, {"Programs", "alpha", "General"});
        ASSERT_TRUE(typeDocumentation(window->pane(), QString::fromLatin1(c.typed)));
        // Switching asks only once the page reports itself modified, so the test waits for that
        // before moving.
        ASSERT_TRUE(waitUntil(
            [&] {
                return pageValues(window->pane(), gWorld->host.plugin()).value("modified").toBool();
            },
            kWaitMs));
        // Kept to check that Cancel brings the selection back to this very item.
        QTreeWidgetItem* edited = window->tree()->currentItem();
        // Armed before setCurrentItem, which does not return until the modal question is answered.
        const auto question = answerNextQuestion(c.answer);
        window->tree()->setCurrentItem(window->findNode({"Programs", "calc", "General"}));
        EXPECT_TRUE(question->asked);
        EXPECT_EQ(question->text, QStringLiteral("Save changes?"));
        // Save writes the typed text before the switch completes. Cancel and Discard leave alpha
        // with no documentation, hence nullopt.
        EXPECT_EQ(documentation(gWorld->db.path(), kAlpha), c.stored);
        if (c.stays) {
            EXPECT_EQ(window->shown()->app, ostrel::text::toUtf16(kAlpha));
            // The selection returns to the edited node after the question, which is why this check
            // waits rather than reading it at once.
            EXPECT_TRUE(waitUntil([&] { return window->tree()->currentItem() == edited; }, kWaitMs))
                << "the selection goes back to the edited node";
            // Closing asks too: Cancel keeps the window, Discard lets it go.
            answerNextQuestion(QMessageBox::Cancel);
            // close() returns false when the window refuses to close.
            EXPECT_FALSE(window->close());
            answerNextQuestion(QMessageBox::Discard);
            EXPECT_TRUE(window->close());
        } else {
            EXPECT_EQ(window->shown()->app, ostrel::text::toUtf16(kCalc));
            const auto none = answerNextQuestion(QMessageBox::Cancel);
            EXPECT_TRUE(window->close());
            EXPECT_FALSE(none->asked) << "nothing left to ask about";
            // Stops this watch, which found no question and would otherwise keep polling.
            none->tries = 0;
        }
    }
}

TEST_F(ConsoleWindowTest, CommandLinksAreLoggedInWords) {
    const auto window = open();
    select(*window, {"Programs", "Notepad", "General"});
    const struct {
        const char* link;
        const char* line;
    } cases[] = {
        {"gpnl:execute_command:17", "Run console command 17 (execute_command 17)"},
        {"gpnl:switch_category:12", "Switch to \u201cSecurity levels\u201d (switch_category 12)"},
    };
    for (const auto& c : cases) {
        // Each link the page's script follows is reported to the window, which writes a line for
        // it in the log.
        clickLink(window->pane(), QString::fromLatin1(c.link));
        EXPECT_TRUE(waitUntil(
            [&] { return window->log()->toPlainText().contains(QString::fromUtf8(c.line)); },
            kWaitMs))
            << c.link << " gave: " << window->log()->toPlainText().toStdString();
    }
}

TEST_F(ConsoleWindowTest, DatabasesWithNothingToShowExplainWhyInOneNode) {
    // Folder for the three databases that cannot be shown.
    ostrel::test::TempDir dir{"pdconsole-db"};
    const std::string inactive = dir.file("inactive.db");
    {
        // Scoped so that this store is closed before the window opens the file.
        profiles::ProfileStore store(inactive);
        ASSERT_EQ(store.open(), ADMIN_OK);
        store.setFlags(kNotepad, 0x11);
        store.setActive(false);
    }
    const std::string garbage = dir.file("garbage.db");
    // A file with content but not in a database format, to produce the "cannot be read" node.
    FILE* f = std::fopen(garbage.c_str(), "w");
    std::fputs("not a database: text long enough to fill the header of an SQLite file....", f);
    std::fclose(f);
    const struct {
        std::string path;
        const char* node;
    } cases[] = {
        {dir.file("missing.db"), "No profile database"},
        {inactive, "OSTREL protection is not active"},
        {garbage, "The profile database cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const auto window = open(c.path);
        // Each broken database gives one top-level node with no children and no pane, and goTo has
        // nothing to show.
        ASSERT_EQ(window->tree()->topLevelItemCount(), 1);
        EXPECT_EQ(window->tree()->topLevelItem(0)->text(0), QString::fromLatin1(c.node));
        EXPECT_EQ(window->tree()->topLevelItem(0)->childCount(), 0);
        EXPECT_EQ(window->pane(), nullptr);
        EXPECT_FALSE(window->goTo({PDP_CAT_GENERAL, u"<application id=\"x\"/>", {}}));
        EXPECT_FALSE(window->shown());
    }
    // Opening a window on a missing path must not create the database file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db"))) << "looking made a database";
}

TEST_F(ConsoleWindowTest, GoToShowsAnObjectTheTreeDoesNotList) {
    const auto window = open();
    const std::wstring stranger = L"<application id=\"not-listed\"/>";
    {
        // Written after the window read the tree, so the tree has no node for this object.
        profiles::ProfileStore store(gWorld->db.path());
        ASSERT_EQ(store.open(), ADMIN_OK);
        setText(store, stranger, L"Added after the tree was read");
    }
    // goTo opens the object's page even though no tree node lists it.
    ASSERT_TRUE(window->goTo({PDP_CAT_GENERAL, ostrel::text::toUtf16(stranger), u"extra"}));
    ASSERT_TRUE(waitForFilledPage(window->pane()));
    EXPECT_EQ(pageValues(window->pane(), gWorld->host.plugin()).value("DESCRIPTION"),
              QStringLiteral("Added after the tree was read"));
    // No tree item stays selected while such an object is shown.
    EXPECT_EQ(window->tree()->currentItem(), nullptr);
}

TEST_F(ConsoleWindowTest, KeyboardMovesThroughTheTreeAndIntoThePaneAndBack) {
    const auto window = open();
    // Keyboard events reach the tree only in the active window.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitForFilledPage(window->pane()));
    window->tree()->setFocus();
    // The Start node is current at first; one Down moves to "Programs", whose page has the
    // applications category.
    QTest::keyClick(window->tree(), Qt::Key_Down);
    ASSERT_TRUE(window->shown());
    EXPECT_EQ(window->shown()->category, PDP_CAT_APPLICATIONS) << "Down: from Start to Programs";

    HWND64 firstStop = 0, lastStop = 0;
    // The plug-in reports its pane's first and last tab stops as window handles; widgetFromHandle
    // maps the first back to its Qt widget.
    gWorld->host.plugin()->GetFirstAndLastTabStop(&firstStop, &lastStop);
    QWidget* first = widgetFromHandle<QWidget>(firstStop);
    ASSERT_NE(first, nullptr);
    QTest::keyClick(window->tree(), Qt::Key_Tab);
    EXPECT_TRUE(waitUntil(
        [&] {
            QWidget* focus = QApplication::focusWidget();
            // Focus must end inside the pane but past the first tab stop, that is, in the page
            // itself.
            return focus != first && window->pane()->isAncestorOf(focus);
        },
        kWaitMs))
        << "Tab goes from the tree through the pane's first tab stop into its page";
    // Shift+Tab out of the page arrives at the pane's first tab stop, which hands it on.
    first->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(waitUntil([&] { return window->tree()->hasFocus(); }, kWaitMs))
        << "Shift+Tab leads back to the tree, not to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");
}

TEST_F(ConsoleWindowTest, RemembersItsSizeAndSplitter) {
    QList<int> sizes;
    {
        const auto window = open();
        window->resize(900, 640);
        window->splitter()->setSizes({330, 570});
        // What the splitter actually applied is compared below, since it may adjust the requested
        // 330 and 570.
        sizes = window->splitter()->sizes();
        ASSERT_TRUE(window->close());
    }
    // Same fixture, so the same settings file.
    const auto window = open();
    EXPECT_EQ(window->size(), QSize(900, 640));
    EXPECT_EQ(window->splitter()->sizes(), sizes);
}

// Dark pixels of a picture: text in the page's ink.
int darkPixels(const QImage& picture) {
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // A pixel counts as ink when its gray level is below 96 on the 0 to 255 scale.
            dark += qGray(picture.pixel(x, y)) < 96 ? 1 : 0;
        }
    }
    return dark;
}

// The picture is taken once the filled page has been painted: two objects that differ only in
// their documentation, one full of ink and one nearly blank, make pictures that differ by the
// ink. A picture taken too early shows the template's text for both, the same.
TEST_F(ConsoleWindowTest, PictureShowsTheFilledValuesNotTheTemplate) {
    const auto window = open();
    ASSERT_TRUE(waitForFilledPage(window->pane()));
    const std::pair<std::wstring, std::wstring> objects[] = {
        {L"<application id=\"inked\"/>", std::wstring(400, L'M')},
        {L"<application id=\"blank\"/>", std::wstring(400, L'.')},
    };
    std::vector<int> ink;
    for (const auto& [key, text] : objects) {
        {
            // Each object is written just before it is shown, after the window read the tree.
            profiles::ProfileStore store(gWorld->db.path());
            ASSERT_EQ(store.open(), ADMIN_OK);
            setText(store, key, text);
        }
        ASSERT_TRUE(window->goTo({PDP_CAT_GENERAL, ostrel::text::toUtf16(key), {}}));
        ASSERT_TRUE(waitForFilledPage(window->pane()));
        // paintedPicture gives nothing back when no picture can be taken, which fails the ASSERT
        // below.
        const std::optional<QImage> picture = paintedPicture(window->pane());
        ASSERT_TRUE(picture);
        ink.push_back(darkPixels(*picture));
    }
    // The inked page needs over 1000 more dark pixels than the blank one, a gap the template's
    // text alone could not make.
    EXPECT_GT(ink[0], ink[1] + 1000) << "inked " << ink[0] << ", blank " << ink[1];
}

// Not a test: writes the README's picture of the console (tests/screenshots.sh runs it).
TEST_F(ConsoleWindowTest, DISABLED_Screenshot) {
    const auto window = open();
    window->resize(1040, 640);
    select(*window, {"Programs", "Notepad", "General"});
    clickLink(window->pane(), QStringLiteral("gpnl:switch_category:12"));
    // The predicate is never true, so this just runs the event loop for a full second.
    waitUntil([] { return false; }, 1000);  // let the page paint and the log fill
    // grab() renders the whole window, tree, pane and log, into a picture.
    ASSERT_TRUE(window->grab().save(QStringLiteral(SCREENSHOT_FILE), "PNG"));
}

}  // namespace
