// The run's decisions without a display: a Run over a real report (hives and key files in a
// temporary folder, the real packaging), followed through its listener. The upload is the one
// step replaced, by a stand-in that answers as the server would; the real upload has its own
// tests against a real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faultpost/flow/run.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "platform/registry/report_root.h"
#include "formats/report_record.h"
#include "platform/registry/values.h"
#include "tests/report/report_fixture.h"

namespace {

using namespace faultpost;
namespace reg = ostrel::registry;

// Bound on every waitFor, so a run that never reaches a state fails the assertion after 60 seconds
// instead of hanging the suite.
constexpr auto kWait = std::chrono::seconds(60);

// The states a run went through, in order, on whichever thread made them.
class StateLog : public RunListener {
  public:
    // Can be called from the run's own thread. The state is recorded under the mutex and every
    // waiter is woken so it rechecks its predicate.
    void runChanged(RunState state) override {
        const std::lock_guard guard(mutex_);
        states_.push_back(state);
        changed_.notify_all();
    }
    // Waits (bounded) until the run has reached `state`.
    bool waitFor(RunState state) {
        std::unique_lock guard(mutex_);
        // The predicate searches the whole history, not just the latest state. A state that was
        // reached and left before this call still counts, so waiting for Ready after Submitting
        // has begun returns true at once. It returns false only when kWait runs out.
        return changed_.wait_for(guard, kWait, [&] {
            return std::find(states_.begin(), states_.end(), state) != states_.end();
        });
    }
    // Returns a copy taken under the lock, so the caller can compare it while the run keeps
    // appending.
    std::vector<RunState> states() {
        const std::lock_guard guard(mutex_);
        return states_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RunState> states_;
};

// The failure text expected when the upload throws the FileUploaderException below; it carries
// that exception's message "refused".
const std::wstring kUploadFailure = L"ERROR(uploading report) refused, contact customer support.";


// How the stand-in upload answers.
enum class Answer { Sent, Cancelled, Fails };

// Builds the upload the run calls in place of a network transfer. It checks that both output files
// exist at that moment, reports half the transfer, and turns the chosen Answer into an outcome.
ReportUpload answering(Answer answer) {
    return [answer](const Report& report, const TransferProgress& progress) {
        // What is sent is the finished PACK file beside its package.
        EXPECT_TRUE(std::filesystem::exists(report.packPath()));
        EXPECT_TRUE(std::filesystem::exists(report.zipPath()));
        // The progress callback may be empty, so it is only called when set.
        if (progress)
            progress(1, 2);
        switch (answer) {
            case Answer::Sent:
                return UploadOutcome::Sent;
            case Answer::Cancelled:
                return UploadOutcome::Cancelled;
            case Answer::Fails:
                break;
        }
        // Only Answer::Fails gets here, because every other case returns from the switch.
        throw FileUploaderException(UploadError::CallFailed, L"refused");
    };
}

class RunWorld : public fptest::ReportWorld {
  protected:
    void SetUp() override {
        ReportWorld::SetUp();
        // Every run in these tests packages against this shared server public key.
        seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
    }

    // Seeds "rep1" with one collected dump file and its SHA-1. Status defaults to 0, which these
    // tests treat as pending; NotPending seeds 1.
    void seedGoodReport(reg::DWORD status = 0) {
        const std::string dump = collect("crash/ostrel.dmp", "dump bytes");
        seedReport(L"rep1", status, {{dump, fptest::sha1Hex("dump bytes")}});
    }

    reg::DWORD status(const std::wstring& name = L"rep1") {
        // 99 stands for a missing value, so an absent status never matches any expected 0, 1 or 2.
        return reg::getDword(openReportKey(name), L"status").value_or(99);
    }

    void deleteReportKey() {
        reg::HKEY history;
        // ASSERT stops the test if the history key or "rep1" cannot be removed. The commit-failure
        // cases rely on the key really being gone.
        ASSERT_EQ(reg::RegOpenKeyEx(reg::reportRoot(), ostrel::formats::kReportHistoryKeyPath,
                                    reg::KEY_ALL_ACCESS, history),
                  reg::ERROR_SUCCESS);
        ASSERT_EQ(reg::RegDeleteTree(history, L"rep1"), reg::ERROR_SUCCESS);
    }

    // A run of "rep1" as the interactive program makes it, started and packaged.
    std::unique_ptr<faultpost::Run> readyRun(StateLog& log, Answer answer = Answer::Sent) {
        // The listener and upload are set before start() so that no state change, including
        // Packaging, is missed.
        RunOptions options;
        options.reportName = "rep1";
        auto run = std::make_unique<faultpost::Run>(options);
        run->setListener(&log);
        run->setUpload(answering(answer));
        run->start();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function and this
        // one returns the run.
        EXPECT_TRUE(log.waitFor(RunState::Ready)) << "packaging did not end";
        return run;
    }
};

// The three ways a user can end a run that is Ready.
enum class Choice { Submit, DontSubmit, CloseWindow };

// One row: the user's choice, the upload's answer, and the state, decision and registry status the
// run must end with.
struct DecisionCase {
    const char* name;
    Choice choice;
    Answer answer;
    RunState state;
    RunDecision decision;
    reg::DWORD storedStatus;
};

class RunDecisionTest : public RunWorld, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(RunDecisionTest, WritesTheStatusOfTheChoiceOnlyOnce) {
    const DecisionCase& c = GetParam();
    seedGoodReport();
    StateLog log;
    auto run = readyRun(log, c.answer);
    ASSERT_EQ(run->state(), RunState::Ready);
    // Reaching Ready must not write a status; only the user's choice does.
    EXPECT_EQ(status(), 0u) << "packaging decides nothing";
    switch (c.choice) {
        case Choice::Submit:
            run->submit();
            // Only Submit continues on another thread, so the test waits for the final state and
            // joins. decline() and requestClose() are expected to have settled the state by the
            // time they return.
            ASSERT_TRUE(log.waitFor(c.state));
            run->join();
            break;
        case Choice::DontSubmit:
            run->decline();
            break;
        case Choice::CloseWindow:
            // Closing a Ready window counts as declining; the table expects the same decision and
            // status 2 as DontSubmit.
            EXPECT_EQ(run->requestClose(), CloseAnswer::Declined);
            break;
    }
    EXPECT_EQ(run->state(), c.state);
    EXPECT_EQ(run->decision(), c.decision);
    EXPECT_EQ(status(), c.storedStatus);
    // The PACK file and its zip package stay on disk even when nothing is sent.
    EXPECT_EQ(outputFiles().size(), 2u) << "the packages are kept whatever the choice";
    if (c.state == RunState::Failed) {
        ASSERT_TRUE(run->failure());
        EXPECT_EQ(run->failure()->text, kUploadFailure);
        EXPECT_EQ(run->failure()->icon, FatalIcon::None);
    } else {
        EXPECT_FALSE(run->failure());
    }
    // A run that has ended takes no second decision.
    run->decline();
    run->submit();
    EXPECT_EQ(run->requestClose(), CloseAnswer::Ignored);
    run->join();
    EXPECT_EQ(status(), c.storedStatus);
}

// Sent stores 1. Cancelled keeps 0, leaving the report pending. A failed upload keeps 0 with no
// decision. Declining or closing stores 2.
INSTANTIATE_TEST_SUITE_P(
    Choices, RunDecisionTest,
    ::testing::Values(
        DecisionCase{"SubmitSent", Choice::Submit, Answer::Sent, RunState::Done,
                     RunDecision::Submitted, 1},
        DecisionCase{"SubmitCancelled", Choice::Submit, Answer::Cancelled, RunState::Done,
                     RunDecision::Cancelled, 0},
        DecisionCase{"SubmitFailed", Choice::Submit, Answer::Fails, RunState::Failed,
                     RunDecision::None, 0},
        DecisionCase{"DontSubmit", Choice::DontSubmit, Answer::Sent, RunState::Done,
                     RunDecision::NotSubmitted, 2},
        DecisionCase{"ClosedWindow", Choice::CloseWindow, Answer::Sent, RunState::Done,
                     RunDecision::NotSubmitted, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Loading is absent from the expected list, so the listener is expected to hear only these four
// states.
TEST_F(RunWorld, StatesOfASubmittedRunInOrder) {
    seedGoodReport();
    StateLog log;
    auto run = readyRun(log);
    run->submit();
    ASSERT_TRUE(log.waitFor(RunState::Done));
    run->join();
    EXPECT_EQ(log.states(), (std::vector<RunState>{RunState::Packaging, RunState::Ready,
                                                   RunState::Submitting, RunState::Done}));
}

// Runs the same commit failure once for each way of deciding.
class CommitFailureTest : public RunWorld, public ::testing::WithParamInterface<Choice> {};

// The report key vanishes under the run: recording the decision fails, the run ends Failed with
// the status write's text, and nothing is written back.
TEST_P(CommitFailureTest, EndsFailedWithTheStatusWriteText) {
    seedGoodReport();
    StateLog log;
    auto run = readyRun(log);
    // The key is removed only after Ready, so packaging succeeds and only recording the decision
    // can fail.
    deleteReportKey();
    switch (GetParam()) {
        case Choice::Submit:
            run->submit();
            ASSERT_TRUE(log.waitFor(RunState::Failed));
            run->join();
            break;
        case Choice::DontSubmit:
            run->decline();
            break;
        case Choice::CloseWindow:
            EXPECT_EQ(run->requestClose(), CloseAnswer::Failed);
            break;
    }
    EXPECT_EQ(run->state(), RunState::Failed);
    EXPECT_EQ(run->decision(), RunDecision::None);
    ASSERT_TRUE(run->failure());
    // Every choice gives the same text. For Submit, the upload answers Sent before the status
    // write fails, and the decision stays None.
    EXPECT_EQ(run->failure()->text,
              L"ERROR(commit status) can't commit status, contact customer support.");
    reg::HKEY gone;
    // The failed commit must not recreate the report key.
    EXPECT_NE(reg::RegOpenKeyEx(reg::reportRoot(),
                                std::wstring(ostrel::formats::kReportHistoryKeyPath) + L"\\rep1", reg::KEY_READ,
                                gone),
              reg::ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Choices, CommitFailureTest,
                         ::testing::Values(Choice::Submit, Choice::DontSubmit,
                                           Choice::CloseWindow));

TEST_F(RunWorld, ACloseRequestWhilePackagingIsIgnoredAndWhileSendingCancels) {
    seedGoodReport();
    RunOptions options;
    options.reportName = "rep1";
    faultpost::Run run(options);
    StateLog log;
    run.setListener(&log);
    // The gate keeps preparation blocked, so the run is provably still Loading when the first
    // close request arrives.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // This replaces the preparation step with one that waits for the gate and then does the normal
    // prepare().
    run.setPreparation([opened](faultpost::Run& r) {
        opened.wait();
        r.prepare();
    });
    // The upload stands in for a server that never answers: it goes on until told to cancel.
    run.setUpload([](const Report&, const TransferProgress& progress) {
        // Polls progress once per millisecond for about 60 seconds. It returns Cancelled as soon
        // as the run answers Cancel.
        for (int i = 0; i < 60000; ++i) {
            if (progress(1, 2) == TransferControl::Cancel)
                return UploadOutcome::Cancelled;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return UploadOutcome::Sent;
    });
    run.start();
    // A close request during loading changes nothing.
    EXPECT_EQ(run.requestClose(), CloseAnswer::Ignored);
    EXPECT_EQ(run.state(), RunState::Loading);
    gate.set_value();
    ASSERT_TRUE(log.waitFor(RunState::Ready));

    run.submit();
    // A close request while submitting does not end the run at once. The upload sees Cancel on its
    // next progress call, and the run still ends Done.
    EXPECT_EQ(run.requestClose(), CloseAnswer::Cancelling);
    ASSERT_TRUE(log.waitFor(RunState::Done));
    run.join();
    EXPECT_EQ(run.decision(), RunDecision::Cancelled);
    EXPECT_EQ(status(), 0u) << "a cancelled upload leaves the report pending";
}

// seed prepares the registry. A reportName of nullopt runs with no report name at all. text and
// icon are the expected failure.
struct PackagingFailureCase {
    const char* name;
    std::function<void(RunWorld&)> seed;
    std::optional<std::string> reportName;
    std::wstring text;
    FatalIcon icon;
};

// Makes the protected seedGoodReport callable from the table's lambdas through a cast of the
// fixture.
class RunPackagingFailureTest : public RunWorld,
                                public ::testing::WithParamInterface<PackagingFailureCase> {
  public:
    using RunWorld::seedGoodReport;
};

TEST_P(RunPackagingFailureTest, EndsFailedBeforeReadyAndWritesNothing) {
    const PackagingFailureCase& c = GetParam();
    c.seed(*this);
    std::unique_ptr<ReportLock> otherRun;
    // Only the held-lock case is picked by its expected text. A second ReportLock on "rep1" plays
    // the other run before this one starts.
    if (c.text == L"This report is already being processed.") {
        otherRun = std::make_unique<ReportLock>(L"rep1");
        ASSERT_EQ(otherRun->state(), ReportLock::State::Held);
    }
    RunOptions options;
    options.reportName = c.reportName;
    faultpost::Run run(options);
    StateLog log;
    run.setListener(&log);
    run.start();
    ASSERT_TRUE(log.waitFor(RunState::Failed));
    run.join();
    EXPECT_EQ(run.failure()->text, c.text);
    EXPECT_EQ(run.failure()->icon, c.icon);
    const auto states = log.states();
    // Packaging must fail before Ready and leave no output file behind.
    EXPECT_EQ(std::count(states.begin(), states.end(), RunState::Ready), 0);
    EXPECT_TRUE(outputFiles().empty());
}

// Only a missing report fails with no icon; the other three show the error icon.
INSTANTIATE_TEST_SUITE_P(
    Failures, RunPackagingFailureTest,
    ::testing::Values(
        PackagingFailureCase{"NoReportName", [](RunWorld&) {}, std::nullopt,
                             L"This executable is internal to OSTREL and is not intended to be "
                             L"used standalone",
                             FatalIcon::Error},
        PackagingFailureCase{
            "NotPending",
            [](RunWorld& w) { static_cast<RunPackagingFailureTest&>(w).seedGoodReport(1); },
            "rep1", kNotPendingText, FatalIcon::Error},
        PackagingFailureCase{
            "HeldByAnotherRun",
            [](RunWorld& w) { static_cast<RunPackagingFailureTest&>(w).seedGoodReport(); },
            "rep1", L"This report is already being processed.", FatalIcon::Error},
        PackagingFailureCase{"MissingReport", [](RunWorld&) {}, "rep1",
                             L"ERROR(invalid report name) report don't exists, contact customer "
                             L"support.",
                             FatalIcon::None}),
    [](const auto& info) { return std::string(info.param.name); });

// The offer of pending reports hands over the report it loaded with the lock it holds: the run
// packages that report as loaded and reads the key no second time.
TEST_F(RunWorld, AHandedOverReportIsNotLoadedAgain) {
    seedGoodReport();
    auto lock = std::make_unique<ReportLock>(L"rep1");
    ASSERT_EQ(lock->state(), ReportLock::State::Held);
    // Loaded while the lock is held, just as the offer of pending reports would do it.
    auto loaded = std::make_unique<Report>(L"rep1");
    loaded->load();
    // Loading again now would fail on the missing file list.
    reg::HKEY report = openReportKey(L"rep1");
    // Removing the Files subkey makes any second load fail, so reaching Ready proves the
    // handed-over report was used.
    ASSERT_EQ(reg::RegDeleteTree(report, L"Files"), reg::ERROR_SUCCESS);

    RunOptions options;
    options.reportName = "rep1";
    // The run takes ownership of the held lock and the loaded report.
    faultpost::Run run(options, std::move(lock), std::move(loaded));
    StateLog log;
    run.setListener(&log);
    run.start();
    // On failure, "failed" is added to the assertion message to tell a failed run from a timeout.
    ASSERT_TRUE(log.waitFor(RunState::Ready)) << (run.failure() ? "failed" : "");
    run.join();
    EXPECT_EQ(outputFiles().size(), 2u);
}

}  // namespace
