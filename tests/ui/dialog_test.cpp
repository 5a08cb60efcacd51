// The main and details dialogs driven offscreen over a real report: hives and key files in a
// temporary folder, the real packaging routine on the worker thread, the report-server peer for
// the upload. Runs that end with an error box run through the dialog's top level (runDialog).
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

#include "platform/registry/report_root.h"
#include "faultpost/flow/run.h"
#include "faultpost/flow/run_options.h"
#include "faultpost/pending/pending_commands.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_lock.h"
#include "faultpost/ui/custom_static.h"
#include "faultpost/ui/hyperlink.h"
#include "faultpost/ui/interactive.h"
#include "faultpost/ui/main_dialog.h"
#include "faultpost/ui/offer_pending.h"
#include "faultpost/ui/upload_progress_panel.h"
#include "faultpost/upload/xmlrpc_request.h"
#include "formats/report_record.h"
#include "platform/registry/values.h"
#include "platform/text/charset.h"
#include "platform/text/utf.h"
#include "tests/report/report_fixture.h"
#include "tests/upload/peer_process.h"

namespace {

using faultpost::MainDialog;
namespace reg = ostrel::registry;

// Upper bound, sixty seconds, for every wait in this file, so a stuck dialog fails a test instead
// of hanging it.
constexpr int kWaitMs = 60000;
// The seeded dump and module map contents; their SHA-1 digests go into the report, so packaging
// can check the collected files.
const std::string kDump = "dump bytes";
const std::string kMap = "<modules/>";

// Holds the packaging worker back until released; releases it at the latest when destroyed.
class Gate {
  public:
    // Opening on destruction releases a worker still blocked in wait, so the packaging thread is
    // never left waiting after the test ends.
    ~Gate() { open(); }
    // open may be called any number of times; opened_ keeps set_value to one call, since a second
    // call would throw.
    void open() {
        if (!opened_) {
            opened_ = true;
            promise_.set_value();
        }
    }
    // A shared future lets the worker thread wait on the same release that the test thread
    // triggers.
    void wait() const { future_.wait(); }

  private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
    bool opened_ = false;
};

// Writes one line per fatal-error box that comes up (icon, whether the main dialog was still
// locked, text) and closes it.
class BoxRecorder {
  public:
    // The 10 ms timer runs from whatever event loop is active, including a message box's own modal
    // loop, so it catches each box while it is shown.
    BoxRecorder(std::string file, const MainDialog* dialog) : file_(std::move(file)) {
        QObject::connect(&timer_, &QTimer::timeout, [this, dialog] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && box->windowTitle() == "OSTREL - Fatal Error") {
                    // Locked means busy with both decision buttons disabled; a single enabled
                    // button records unlocked.
                    const bool locked = dialog->busy() && !dialog->submitButton()->isEnabled() &&
                                        !dialog->dontSubmitButton()->isEnabled();
                    std::ofstream(file_, std::ios::app)
                        << (box->icon() == QMessageBox::Critical ? "error" : "none") << '|'
                        << (locked ? "locked" : "unlocked") << '|'
                        << (box->parentWidget() ? "owned" : "no-owner") << '|'
                        << box->text().toStdString() << '\n';
                    // Clicking OK closes the box, letting the run continue past it.
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        timer_.start(10);
    }

  private:
    std::string file_;
    QTimer timer_;
};

// Builds on ReportWorld's hives and folders. It seeds the configuration with the shared 1024-bit
// server public key and parses a command line naming rep1; a test may replace options before the
// dialog is created.
class DialogWorld : public fptest::ReportWorld {
  protected:
    void SetUp() override {
        ReportWorld::SetUp();
        seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
        options = faultpost::parseCommandLine({"faultpost", "rep1"});
    }

    // Collects three files with matching digests. The details test expects only the dump and the
    // map in the package contents, not notes.txt.
    void seedGoodReport(reg::DWORD status = 0) {
        const std::string dump = collect("crash/ostrel.dmp", kDump);
        const std::string map = collect("dllmap/modules.xml", kMap);
        const std::string other = collect("crash/notes.txt", "notes");
        seedReport(L"rep1", status,
                   {{dump, fptest::sha1Hex(kDump)},
                    {map, fptest::sha1Hex(kMap)},
                    {other, fptest::sha1Hex("notes")}});
    }

    // 99 comes back when the status value is missing. By these tests' expectations, 0 is pending,
    // 1 is submitted and 2 is declined.
    reg::DWORD status(const std::wstring& name = L"rep1") {
        reg::HKEY key = openReportKey(name);
        return reg::getDword(key, L"status").value_or(99);
    }

    // What --pending prints now.
    static std::string pendingList() {
        // listPending writes into an anonymous temporary file. The text is read back sized by the
        // file position, and trimmed to whatever fread returns.
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(faultpost::listPending(out, stderr), 0);
        std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
        std::rewind(out);
        text.resize(std::fread(text.data(), 1, text.size(), out));
        std::fclose(out);
        return text;
    }

    // The dialog as the program builds it, its run's packaging held at the gate.
    void createDialog() {
        // The preparation hook runs on the worker and blocks at the gate before prepare. A test
        // therefore sees the locked dialog for as long as it keeps the gate shut.
        runModel = std::make_unique<faultpost::Run>(options);
        runModel->setPreparation([this](faultpost::Run& r) {
            gate.wait();
            r.prepare();
        });
        dialog = std::make_unique<MainDialog>(*runModel);
    }
    void openDialog() {
        createDialog();
        dialog->show();
    }

    // True once the dialog stops being busy; false if that does not happen within kWaitMs.
    bool waitReady() {
        return QTest::qWaitFor([this] { return !dialog->busy(); }, kWaitMs);
    }

    // Runs the dialog through its top level, as the program does, until the run ends; `decide`
    // runs once packaging has finished. Returns the run's exit code.
    int runUntilEnd(const std::string& record,
                    const std::function<void(MainDialog&)>& decide = {}) {
        // The gate opens as the first step inside the dialog's loop, so packaging starts only
        // after runDialog has begun.
        createDialog();
        return runToEnd(*dialog, record, decide, [this] { gate.open(); });
    }

    // The same for a dialog made elsewhere (the offer of pending reports); `first` runs once the
    // dialog's loop is running.
    int runToEnd(MainDialog& run, const std::string& record,
                 const std::function<void(MainDialog&)>& decide,
                 const std::function<void()>& first = {}) {
        // The recorder and the guard live on this frame and act only while runDialog's loop
        // processes events.
        BoxRecorder recorder(record, &run);
        bool timedOut = false;
        QTimer guard;  // never hang the suite
        guard.setSingleShot(true);
        // On time-out the flag is set and done(Rejected) ends the dialog's loop, so the test fails
        // instead of hanging.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            run.done(QDialog::Rejected);
        });
        guard.start(kWaitMs);
        // This zero-delay shot fires once runDialog's loop is running. qWaitFor keeps events
        // flowing while packaging finishes, and decide is skipped if the dialog never becomes
        // ready.
        QTimer::singleShot(0, &run, [&] {
            if (first) {
                first();
            }
            if (decide && QTest::qWaitFor([&] { return !run.busy(); }, kWaitMs)) {
                decide(run);
            }
        });
        // Returns only when the dialog's run has ended, whether by a decision, an error box or the
        // guard.
        const int exitCode = faultpost::runDialog(run);
        EXPECT_FALSE(timedOut) << "the run did not end";
        EXPECT_FALSE(run.isVisible());
        return exitCode;
    }

    std::vector<std::string> recordLines(const std::string& record) {
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // createDialog reads options when it builds the Run, so a test that changes them must do so
    // before creating the dialog.
    faultpost::RunOptions options;
    std::unique_ptr<faultpost::Run> runModel;       // destroyed after its dialog
    std::unique_ptr<MainDialog> dialog;  // destroyed after the gate opens
    // Declared last, so it is destroyed first and opens the gate before the dialog and the run go.
    Gate gate;
};

TEST_F(DialogWorld, StaysLockedUntilPackagingHasFinished) {
    seedGoodReport();
    openDialog();
    // The gate is still shut, so the worker has not started prepare, and every part of the dialog
    // must show the locked state.
    EXPECT_TRUE(dialog->busy());
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    EXPECT_FALSE(dialog->dontSubmitButton()->isEnabled());
    EXPECT_EQ(dialog->cursor().shape(), Qt::WaitCursor);
    auto* link = dialog->detailsLink();
    // Hyperlink status is 0 while locked and 1 once ready, by this test's expectations.
    EXPECT_EQ(link->property(faultpost::hyperlink::kStatus).toInt(), 0);
    EXPECT_EQ(link->cursor().shape(), Qt::WaitCursor);

    // Clicks, Enter and Escape lead nowhere while the worker packages.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    // qWait lets any queued click, key or close event be handled before checking that nothing
    // happened.
    QTest::qWait(50);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->detailsDialog().isVisible());
    // No report object exists until prepare has run.
    EXPECT_EQ(dialog->run().report(), nullptr);

    gate.open();
    ASSERT_TRUE(waitReady());
    EXPECT_TRUE(dialog->submitButton()->isEnabled());
    EXPECT_TRUE(dialog->dontSubmitButton()->isEnabled());
    EXPECT_EQ(link->property(faultpost::hyperlink::kStatus).toInt(), 1);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    ASSERT_NE(dialog->run().report(), nullptr);
    EXPECT_EQ(dialog->detailsDialog().report(), dialog->run().report());
    // Packaging alone leaves the status at 0 and writes two output files.
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(outputFiles().size(), 2u);
}

TEST_F(DialogWorld, ShowsTheFixedTextsAndBreaksTheTitleAfterNeedsTo) {
    seedGoodReport();
    openDialog();
    EXPECT_EQ(dialog->windowTitle(), "OSTREL - Quality Report");
    const QString title = dialog->headerBand().title()->text();
    // The title is split at its line break, so each half is compared separately; the break falls
    // right after "needs to ".
    EXPECT_EQ(title.section('\n', 0, 0), "OSTREL has encountered a problem and needs to ");
    EXPECT_EQ(title.section('\n', 1), "close. We are sorry for the inconvenience.");
    EXPECT_EQ(dialog->headerBand().logo()->pixmap().size(), QSize(52, 52));
    EXPECT_EQ(dialog->detailsLink()->text(), "click here");
    EXPECT_EQ(dialog->submitButton()->text(), "&Submit Quality Report");
    EXPECT_TRUE(dialog->submitButton()->isDefault());
    EXPECT_EQ(dialog->dontSubmitButton()->text(), "&Don't Submit");
    // Packaging is allowed to finish before the test ends.
    gate.open();
    ASSERT_TRUE(waitReady());
}

// A named action on a ready dialog; the name becomes the suffix of the parameterised test's name.
struct DecisionCase {
    const char* name;
    std::function<void(MainDialog&)> decide;
};

class DecisionTest : public DialogWorld, public ::testing::WithParamInterface<DecisionCase> {};

// Every decline path must close the dialog, set status 2 and leave both output files in place.
TEST_P(DecisionTest, DecliningRecordsNotSubmittedAndKeepsThePackages) {
    seedGoodReport();
    openDialog();
    gate.open();
    ASSERT_TRUE(waitReady());
    GetParam().decide(*dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(outputFiles().size(), 2u);
}

// Shared by DecisionTest and CommitFailureTest.
const DecisionCase kDontSubmit{
    "DontSubmit", [](MainDialog& d) { QTest::mouseClick(d.dontSubmitButton(), Qt::LeftButton); }};
const DecisionCase kEscape{"Escape", [](MainDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }};

INSTANTIATE_TEST_SUITE_P(Declines, DecisionTest,
                         ::testing::Values(kDontSubmit, kEscape,
                                           DecisionCase{"CloseRequest",
                                                        [](MainDialog& d) { d.close(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

class CommitFailureTest : public DialogWorld, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(CommitFailureTest, ShowsOneBoxAndExitsWithZero) {
    seedGoodReport();
    const std::string record = dir.file("boxes.txt");
    EXPECT_EQ(runUntilEnd(record,
                          [this](MainDialog& d) {
                              // The report key vanishes under the run: the status write fails.
                              reg::HKEY history;
                              // The History key is opened from the report root and its rep1
                              // subtree deleted only after packaging, so the report's files
                              // already exist.
                              ASSERT_EQ(
                                  reg::RegOpenKeyEx(ostrel::registry::reportRoot(),
                                                    std::wstring(ostrel::formats::kProductKeyPath) +
                                                        L"\\QualityReport\\History",
                                                    reg::KEY_ALL_ACCESS, history),
                                  reg::ERROR_SUCCESS);
                              ASSERT_EQ(reg::RegDeleteTree(history, L"rep1"), reg::ERROR_SUCCESS);
                              GetParam().decide(d);
                          }),
              0);
    // One box is expected, without a critical icon, without an owner, and unlocked because the
    // decision was already taken; the run still exits with 0.
    const auto lines = recordLines(record);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "none|unlocked|no-owner|ERROR(commit status) can't commit status, contact customer "
              "support.");
    // The packages written before the key vanished stay.
    EXPECT_EQ(outputFiles().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Declines, CommitFailureTest, ::testing::Values(kDontSubmit, kEscape),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogWorld, DetailsDialogShowsTheReportAndIsBuiltAfreshEachTime) {
    seedGoodReport();
    openDialog();
    gate.open();
    ASSERT_TRUE(waitReady());

    // The details dialog runs modally: a timer looks at it from inside its own loop.
    std::vector<QStringList> showings;
    QTimer inspector;
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        auto& details = dialog->detailsDialog();
        if (!details.isVisible()) {
            return;
        }
        QStringList texts;
        // Collects every label on the page, then the contents box and the window title, so the two
        // showings can be compared as wholes.
        for (auto* label : details.page()->findChildren<QLabel*>()) {
            texts << label->text();
        }
        texts << details.contentsBox()->toPlainText() << details.windowTitle();
        showings.push_back(texts);
        // Escape closes the modal details dialog and returns control to the click in the loop
        // below.
        QTest::keyClick(&details, Qt::Key_Escape);
    });
    inspector.start(10);
    // Each opening is waited on until it is recorded and closed. The second click must therefore
    // show a dialog opened again, not the first one still on screen.
    for (size_t i = 1; i <= 2; ++i) {
        QTest::mouseClick(dialog->detailsLink(), Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_TRUE(QTest::qWaitFor([&] { return showings.size() == i; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->detailsDialog().isVisible(); }, kWaitMs));
    }
    ASSERT_EQ(showings.size(), 2u);
    EXPECT_EQ(showings[0], showings[1]);
    const QString all = showings[0].join('\n');
    const QString zip = QString::fromStdString(dialog->run().report()->zipPath());
    const QString packName = QString::fromStdString(dialog->run().report()->packPath()).section('/', -1);
    // The pack appears by file name only; the zip appears by its full path.
    EXPECT_TRUE(all.contains("encrypted in \"" + packName + "\". "));
    EXPECT_TRUE(all.contains("the unencrypted package is available at:\n" + zip));
    EXPECT_TRUE(all.contains("OSTREL - Quality Report - Details"));
    EXPECT_TRUE(all.contains("0.91 #135"));
    const QString contents = dialog->detailsDialog().contentsBox()->toPlainText();
    EXPECT_TRUE(contents.contains("crash/ostrel.dmp"));
    EXPECT_TRUE(contents.contains("dllmap/modules.xml"));
    // notes.txt was collected but is not in the listed contents.
    EXPECT_FALSE(contents.contains("notes.txt"));
    EXPECT_EQ(status(), 0u);  // looking changes nothing
}

// One PKI, made by a shell script, serves the whole suite. Each test points ca_bundle at its CA so
// that the upload accepts the local report server's certificate.
class SubmitWorld : public DialogWorld {
  protected:
    static void SetUpTestSuite() {
        // Deleted in TearDownTestSuite; a failing ASSERT here only returns from SetUpTestSuite.
        pki_ = new fptest::TempDir;  // test-suite lifetime
        ASSERT_TRUE(
            upload_test::runProgram({OSTREL_PEERS_DIR "/make_test_pki.sh", pki_->path().string()}));
    }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override {
        DialogWorld::SetUp();
        setConfig(L"ca_bundle", fptest::wide(pki_->file("ca.pem")));
    }
    // Starts report_server.py with the PKI's server certificate and key, a store folder for
    // received uploads and a port file, from which PeerProcess takes the port. answer sets the
    // server's reply, such as int:0 or delay:60 in these tests.
    std::unique_ptr<upload_test::PeerProcess> startServer(const std::string& answer = "int:0") {
        return std::make_unique<upload_test::PeerProcess>(
            OSTREL_PEERS_DIR "/report_server.py",
            std::vector<std::string>{"--cert", pki_->file("server.pem"), "--key",
                                     pki_->file("server.key"), "--store", dir.file("store"),
                                     "--port-file", dir.file("server.port"), "--lifetime", "120",
                                     "--answer", answer},
            dir.file("server.port"));
    }
    // A server answering `answer`, configured, and the dialog opened on a good report with its
    // packaging let go; the caller waits for it to be ready.
    std::unique_ptr<upload_test::PeerProcess> serveAndOpen(const std::string& answer = "int:0") {
        // The server must be up and its port known before the configuration names it.
        auto server = startServer(answer);
        setConfig(L"server", L"127.0.0.1:" + std::to_wstring(server->port()));
        seedGoodReport();
        openDialog();
        gate.open();
        return server;
    }
    static fptest::TempDir* pki_;
};
fptest::TempDir* SubmitWorld::pki_ = nullptr;

TEST_F(SubmitWorld, SubmitUploadsThePackFileAndRecordsSubmitted) {
    auto server = serveAndOpen();
    ASSERT_TRUE(waitReady());
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // A successful submit accepts the dialog and records status 1. The server's first stored
    // upload must then equal the pack file byte for byte.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(status(), 1u);
    const std::string received = fptest::readFile(dir.file("store") + "/upload-1.pack");
    EXPECT_EQ(received, fptest::readFile(dialog->run().report()->packPath()));
}

TEST_F(SubmitWorld, FailedUploadShowsOneBoxKeepsPendingAndExitsWithZero) {
    // The port comes from closedPort, and the run is expected to end in an uploading-report error.
    setConfig(L"server", L"127.0.0.1:" + std::to_wstring(upload_test::closedPort()));
    seedGoodReport();
    const std::string record = dir.file("boxes.txt");
    EXPECT_EQ(
        runUntilEnd(record,
                    [](MainDialog& d) { QTest::mouseClick(d.submitButton(), Qt::LeftButton); }),
        0);
    const auto lines = recordLines(record);
    ASSERT_EQ(lines.size(), 1u);
    // rfind(prefix, 0) == 0 tests the start only, so any error detail may sit between the fixed
    // start and the fixed end. The box comes up while the dialog is still locked.
    EXPECT_EQ(lines[0].rfind("none|locked|no-owner|ERROR(uploading report) ", 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(", contact customer support.")) << lines[0];
    // The failed upload leaves the report pending with both files.
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(outputFiles().size(), 2u);
}

// A named way to cancel a running upload, used as a test parameter.
struct CancelCase {
    const char* name;
    std::function<void(MainDialog&)> cancel;
};

class CancelTest : public SubmitWorld, public ::testing::WithParamInterface<CancelCase> {};

// A server that keeps the user waiting for its answer: the progress row comes up (bytes of the
// whole request, Cancel), and cancelling ends the run with the report still pending and both
// files kept; without an answer nothing proves that the server took the report.
TEST_P(CancelTest, ShowsProgressAndCancelKeepsTheReportPending) {
    auto server = serveAndOpen("delay:60");
    ASSERT_TRUE(waitReady());
    auto* panel = dialog->progressPanel();
    EXPECT_FALSE(panel->isVisible());

    QString shown;
    const auto packSize = std::filesystem::file_size(dialog->run().report()->packPath());
    QTimer watcher;  // runs inside the dialog's wait for the upload
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Acts once, on the first tick where the panel is shown with a full bar. It records the
        // label, checks that only Cancel is enabled, and then cancels through the case's action.
        if (shown.isEmpty() && panel->isVisible() &&
            panel->bar()->value() == panel->bar()->maximum()) {
            shown = panel->label()->text();
            EXPECT_TRUE(panel->cancelButton()->isEnabled());
            EXPECT_FALSE(dialog->submitButton()->isEnabled());
            EXPECT_FALSE(dialog->dontSubmitButton()->isEnabled());
            GetParam().cancel(*dialog);
        }
    });
    watcher.start(20);
    QTimer guard;  // never hang the suite: a cancel that does not work ends in the time-out
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { dialog->cancelUpload(); });
    guard.start(kWaitMs);
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);

    // Every byte of the request went out before the server's wait: the envelope and the base64
    // text of the PACK file.
    const std::uint64_t total =
        faultpost::XmlRpcRequest("ostrelcommunity.uploadQualityReport", {""}).size() +
        4 * ((packSize + 2) / 3);
    // The label at the moment of cancelling must show the whole request as sent, out of the same
    // total.
    EXPECT_EQ(shown, faultpost::uploadProgressText(total, total));
    EXPECT_FALSE(dialog->isVisible());
    // A cancelled upload rejects the dialog, leaves status 0 and keeps both files.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(outputFiles().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cancels, CancelTest,
    ::testing::Values(CancelCase{"CancelButton",
                                 [](MainDialog& d) {
                                     QTest::mouseClick(d.progressPanel()->cancelButton(),
                                                       Qt::LeftButton);
                                 }},
                      CancelCase{"Escape",
                                 [](MainDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
                      CancelCase{"CloseRequest", [](MainDialog& d) { d.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// By these cases, the unit follows the total. 700 KB stays in whole KB; 200 MB uses MB with one
// decimal, and the sent amount takes the same unit, so 1572864 bytes reads 1.5 MB.
TEST(UploadProgressText, CountsInKilobytesOrMegabytesByTheTotal) {
    EXPECT_EQ(faultpost::uploadProgressText(0, 0), "Sending the report: 0 KB of 0 KB");
    EXPECT_EQ(faultpost::uploadProgressText(1, 700 * 1024), "Sending the report: 1 KB of 700 KB");
    EXPECT_EQ(faultpost::uploadProgressText(3 * 1024 * 1024 / 2, 200 * 1024 * 1024),
              "Sending the report: 1.5 MB of 200.0 MB");
}

TEST_F(SubmitWorld, APendingReportWhoseUploadFailedIsListedOfferedAndSubmitted) {
    useCrashFolder();
    // An hour-old captured report with status 0.
    const std::wstring name = seedCapturedReport("ostrel-agent", std::time(nullptr) - 3600, 0);
    // The report's own folder inside the crash folder, which the command line below passes to the
    // run.
    const std::string own = crashDir + "/" + ostrel::text::toLocal(name);
    const auto clickSubmit = [](MainDialog& d) {
        QTest::mouseClick(d.submitButton(), Qt::LeftButton);
    };

    // The run the capture started: the upload fails and the report stays pending.
    setConfig(L"server", L"127.0.0.1:" + std::to_wstring(upload_test::closedPort()));
    options = faultpost::parseCommandLine({"faultpost", ostrel::text::toUtf8(name), own});
    EXPECT_EQ(runUntilEnd(dir.file("first-boxes.txt"), clickSubmit), 0);
    ASSERT_EQ(recordLines(dir.file("first-boxes.txt")).size(), 1u);
    // The failed upload shows one box and leaves status 0.
    ASSERT_EQ(status(name), 0u);
    // Until that run's process ends it holds the report.
    EXPECT_TRUE(pendingList().ends_with("  busy\n")) << pendingList();
    // The dialog goes first because it refers to the run; once both are gone the listing shows the
    // name and a size in bytes.
    dialog.reset();
    runModel.reset();
    EXPECT_EQ(pendingList().rfind(ostrel::text::toLocal(name) + "  ", 0), 0u) << pendingList();
    EXPECT_TRUE(pendingList().ends_with(" bytes\n")) << pendingList();

    // The offer at the next login: a fresh run of the same report, into its own folder.
    auto server = startServer();
    setConfig(L"server", L"127.0.0.1:" + std::to_wstring(server->port()));
    std::string packPath;
    // The callback receives the dialog offerPendingReports built for each offered report, and
    // drives it with runToEnd like a normal run.
    const auto offered = faultpost::offerPendingReports([&](MainDialog& d) {
        const int code = runToEnd(d, dir.file("offer-boxes.txt"), clickSubmit);
        packPath = d.run().report() ? d.run().report()->packPath() : "";
        return code;
    });
    EXPECT_EQ(offered, std::vector<std::wstring>{name});
    EXPECT_TRUE(recordLines(dir.file("offer-boxes.txt")).empty());
    EXPECT_EQ(status(name), 1u);
    // The offered run packages into the report's own folder, under a name starting with
    // faultpost-ostrel-.
    EXPECT_EQ(packPath.rfind(own + "/faultpost-ostrel-", 0), 0u) << packPath;
    EXPECT_EQ(fptest::readFile(dir.file("store") + "/upload-1.pack"), fptest::readFile(packPath));

    // Once submitted, the report is neither listed nor offered again.
    EXPECT_EQ(pendingList(), "");
    EXPECT_TRUE(faultpost::offerPendingReports([](MainDialog&) { return 0; }).empty());
}

TEST_F(DialogWorld, OffersAtMostThreePendingReportsOldestFirstNeverOneAnotherRunHolds) {
    useCrashFolder();
    const std::time_t now = std::time(nullptr);
    // A report with status 1 is never offered.
    seedCapturedReport("ostrel-agent", now - 9 * 3600, 1);  // decided: never offered
    std::vector<std::wstring> pending;                      // newest first
    // Five pending reports, one to five hours old, stored newest first.
    for (int hoursAgo = 1; hoursAgo <= 5; ++hoursAgo) {
        pending.push_back(seedCapturedReport("ostrel-agent", now - hoursAgo * 3600, 0));
    }
    const std::vector<std::wstring> oldest(pending.rbegin(), pending.rend());
    // The test takes the oldest report's lock itself, so offers must skip it while the lock is
    // held.
    auto otherRun = std::make_unique<faultpost::ReportLock>(oldest[0]);
    ASSERT_EQ(otherRun->state(), faultpost::ReportLock::State::Held);
    const auto declineEach = [this](MainDialog& d) {
        return runToEnd(d, dir.file("boxes.txt"), [](MainDialog& run) {
            QTest::mouseClick(run.dontSubmitButton(), Qt::LeftButton);
        });
    };
    using Names = std::vector<std::wstring>;

    // The first offer skips the held oldest report and stops after three: oldest[1], oldest[2],
    // oldest[3].
    EXPECT_EQ(faultpost::offerPendingReports(declineEach),
              (Names{oldest[1], oldest[2], oldest[3]}));
    for (std::size_t i = 0; i < oldest.size(); ++i) {
        // Those three are declined, giving 2; the held report and the newest keep 0.
        EXPECT_EQ(status(oldest[i]), i >= 1 && i <= 3 ? 2u : 0u) << i;
    }
    // Only oldest[4] is left unheld and pending.
    EXPECT_EQ(faultpost::offerPendingReports(declineEach), Names{oldest[4]});
    otherRun.reset();  // that run ended without deciding
    // Once released, the oldest report is offered too.
    EXPECT_EQ(faultpost::offerPendingReports(declineEach), Names{oldest[0]});
    EXPECT_EQ(status(oldest[0]), 2u);
    // Declining raised no box in any of the three offers.
    EXPECT_TRUE(recordLines(dir.file("boxes.txt")).empty());
}

TEST_F(DialogWorld, AnOfferedReportIsPackagedOnlyIntoItsOwnFolderInsideTheCrashFolder) {
    // Key names that, taken as paths, would lead out of the crash folder: the offered run gets
    // the configured folder instead of theirs.
    useCrashFolder();
    const std::time_t made = std::time(nullptr) - 3600;
    // One key climbs out through "../" to a sibling folder of the crash folder. The other passes
    // through a symlink inside it to a folder elsewhere. Both target folders really exist.
    const std::string climbing = ostrel::formats::reportName("outside", made, 1);
    std::filesystem::create_directory(std::filesystem::path(crashDir).parent_path() / climbing);
    const std::string linked = ostrel::formats::reportName("victim", made, 2);
    std::filesystem::create_directories(dir.file("elsewhere/" + linked));
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), crashDir + "/lnk");
    seedReport(fptest::wide("../" + climbing), 0, {});
    seedReport(fptest::wide("lnk/" + linked), 0, {});

    std::vector<std::string> folders;
    // The callback returns without running a dialog; it only collects the output folder each
    // offered run was given.
    faultpost::offerPendingReports([&](MainDialog& d) {
        folders.push_back(d.run().options().outputDir);
        return 0;
    });
    // Both runs get an empty outputDir.
    EXPECT_EQ(folders, (std::vector<std::string>{"", ""}));
}

// seed prepares the hives and commandLine replaces the fixture's options. expected is matched
// exactly, or as a prefix when it ends in *.
struct FailureCase {
    const char* name;
    std::function<void(DialogWorld&)> seed;
    std::vector<std::string> commandLine;
    std::string expected;  // icon|lock|owner|text
};

class PackagingFailureTest : public DialogWorld, public ::testing::WithParamInterface<FailureCase> {
  public:
    void seedTampered() {
        const std::string dump = collect("crash/ostrel.dmp", kDump);
        // The dump's recorded digest belongs to other contents, so checking the file fails.
        seedReport(L"rep1", 0, {{dump, fptest::sha1Hex("something else")}});
    }
    void seedStatus(reg::DWORD value) { seedGoodReport(value); }
    // Another run's hold on the report, kept until the test ends.
    void seedHeldReport() {
        seedGoodReport();
        // The test takes rep1's lock itself, so the run finds it already Held.
        heldLock = std::make_unique<faultpost::ReportLock>(L"rep1");
        ASSERT_EQ(heldLock->state(), faultpost::ReportLock::State::Held);
    }
    std::unique_ptr<faultpost::ReportLock> heldLock;
};

TEST_P(PackagingFailureTest, ShowsOneBoxWhileLockedWritesNothingAndExitsWithZero) {
    const FailureCase& c = GetParam();
    // The seeds cast to PackagingFailureTest, which is valid because this fixture is that type.
    c.seed(*this);
    options = faultpost::parseCommandLine(c.commandLine);
    const std::string record = dir.file("boxes.txt");
    EXPECT_EQ(runUntilEnd(record), 0);
    const auto lines = recordLines(record);
    ASSERT_EQ(lines.size(), 1u);
    if (c.expected.ends_with("*")) {
        EXPECT_EQ(lines[0].rfind(c.expected.substr(0, c.expected.size() - 1), 0), 0u) << lines[0];
    } else {
        EXPECT_EQ(lines[0], c.expected);
    }
    // No packaging failure leaves any output file.
    EXPECT_TRUE(outputFiles().empty());
}

// The missing-report and tampered cases show their box without an icon; the others show it with
// the critical icon.
INSTANTIATE_TEST_SUITE_P(
    Failures, PackagingFailureTest,
    ::testing::Values(
        FailureCase{"NoReportName",
                    [](DialogWorld&) {},
                    {"faultpost"},
                    "error|locked|no-owner|This executable is internal to OSTREL and is not "
                    "intended to be used standalone"},
        FailureCase{"NotPending",
                    [](DialogWorld& w) { static_cast<PackagingFailureTest&>(w).seedStatus(2); },
                    {"faultpost", "rep1"},
                    "error|locked|no-owner|The report generated by OSTREL has an invalid status, "
                    "please contact costumer support."},
        FailureCase{"HeldByAnotherRun",
                    [](DialogWorld& w) { static_cast<PackagingFailureTest&>(w).seedHeldReport(); },
                    {"faultpost", "rep1"},
                    "error|locked|no-owner|This report is already being processed."},
        FailureCase{"MissingReport",
                    [](DialogWorld&) {},
                    {"faultpost", "rep1"},
                    "none|locked|no-owner|ERROR(invalid report name) report don't exists, "
                    "contact customer support."},
        FailureCase{"TamperedFile",
                    [](DialogWorld& w) { static_cast<PackagingFailureTest&>(w).seedTampered(); },
                    {"faultpost", "rep1"},
                    "none|locked|no-owner|ERROR(*"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Not a test: tests/screenshots.sh runs it to write the pictures of the dialogs in docs/.
TEST_F(DialogWorld, DISABLED_Screenshots) {
    // FP_SCREENSHOT_DIR must name the output folder.
    const char* folder = std::getenv("FP_SCREENSHOT_DIR");
    ASSERT_NE(folder, nullptr);
    const std::string out(folder);
    seedGoodReport();
    openDialog();
    // Waiting for exposure means grab captures a painted window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ASSERT_TRUE(dialog->grab().save(QString::fromStdString(out + "/faultpost-main-locked.png")));
    gate.open();
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(dialog->grab().save(QString::fromStdString(out + "/faultpost-main-ready.png")));

    // The details dialog runs modally, so a timer grabs it from inside its loop and then rejects
    // it.
    bool saved = false;
    QTimer camera;
    QObject::connect(&camera, &QTimer::timeout, [&] {
        auto& details = dialog->detailsDialog();
        if (details.isVisible() && !saved) {
            saved = details.grab().save(QString::fromStdString(out + "/faultpost-details.png"));
            details.reject();
        }
    });
    camera.start(50);
    QTest::mouseClick(dialog->detailsLink(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, kWaitMs));
}

// Not a test: tests/screenshots.sh runs it to write the picture of the upload's progress.
TEST_F(SubmitWorld, DISABLED_ProgressScreenshot) {
    const char* folder = std::getenv("FP_SCREENSHOT_DIR");
    ASSERT_NE(folder, nullptr);
    // delay:60 keeps the upload waiting, so the progress row stays on screen long enough to
    // capture.
    auto server = serveAndOpen("delay:60");
    ASSERT_TRUE(waitReady());
    bool saved = false;
    QTimer camera;
    QObject::connect(&camera, &QTimer::timeout, [&] {
        auto* panel = dialog->progressPanel();
        // Grabs at the first tick with some progress shown, then cancels so the submit click
        // returns.
        if (!saved && panel->isVisible() && panel->bar()->value() > 0) {
            saved = dialog->grab().save(
                QString::fromStdString(std::string(folder) + "/faultpost-upload-progress.png"));
            dialog->cancelUpload();
        }
    });
    camera.start(50);
    QTimer guard;
    guard.setSingleShot(true);
    // If no capture happens, the guard still cancels after kWaitMs, and saved stays false.
    QObject::connect(&guard, &QTimer::timeout, [&] { dialog->cancelUpload(); });
    guard.start(kWaitMs);
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_TRUE(saved);
}
