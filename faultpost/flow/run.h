// One run of faultpost over one report: the model the main dialog shows. The Run owns the
// report, its lock and the threads that package and upload it, and it alone records the user's
// decision; a view only starts it, forwards Submit, Don't Submit and close requests, and follows
// its state through a RunListener. The silent run calls prepare() on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "faultpost/flow/run_failure.h"
#include "faultpost/flow/run_options.h"
#include "faultpost/flow/submit_report.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_lock.h"

namespace faultpost {

enum class RunState {
    Loading,     // taking the lock and reading the report
    Packaging,   // writing the zip package and the PACK file
    Ready,       // packaged: waiting for the user's decision
    Submitting,  // the PACK file is on its way to the report server
    Done,        // ended as decision() says
    Failed,      // ended with failure(); nothing more was recorded
};

// How a run that reached Done ended.
enum class RunDecision {
    None,          // not ended yet, or ended by a failure
    Submitted,     // sent, status 1 recorded
    NotSubmitted,  // declined, status 2 recorded
    Cancelled,     // the upload was stopped: nothing recorded, the report stays pending
};

// What a close request (Escape, the window's close button) did.
enum class CloseAnswer {
    Ignored,     // packaging or already ended: a half-written package must not be left
    Cancelling,  // an upload runs: it is being stopped; the run ends Cancelled
    Declined,    // the run ended NotSubmitted
    Failed,      // recording the refusal failed; failure() says why
};

// Hears of each change of state, on the thread that made it (the packaging or upload thread, or
// the caller's): a view carries it over to its own thread.
class RunListener {
  public:
    virtual ~RunListener();
    virtual void runChanged(RunState state) = 0;
};

class Run {
  public:
    // The packaging body on the worker thread: prepare() in the program.
    using Preparation = std::function<void(Run&)>;

    // `lock` and `loaded`: what the offer of pending reports already holds; a loaded report is
    // not read again.
    explicit Run(RunOptions options, std::unique_ptr<ReportLock> lock = nullptr,
                 std::unique_ptr<Report> loaded = nullptr);
    // Waits for the run's threads.
    ~Run();
    // The report's name as its key names it (the options hold it as UTF-8).
    std::wstring reportKeyName() const;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Set before start().
    void setListener(RunListener* listener);
    void setPreparation(Preparation preparation);
    void setUpload(ReportUpload upload);

    // The packaging body, on the calling thread: takes the report's lock unless the run holds
    // it, loads the report, refuses one that is not pending, writes the zip package and the PACK
    // file, and (silent run) records the report as not submitted. Raises RunException,
    // ReportException or another exception; the caller's top level describes it
    // (describeFailure).
    void prepare();

    // Starts the preparation on the packaging thread: Loading, Packaging, then Ready or Failed.
    // Once only; later calls do nothing.
    void start();
    // Ready: sends the report on the upload thread (Submitting), then records it submitted
    // (Done, Submitted), or ends Done/Cancelled when cancelUpload() stopped it, or Failed.
    void submit();
    // Stops a running upload; harmless at any other time.
    void cancelUpload();
    // Ready: records the refusal (Done, NotSubmitted), or Failed when it cannot be recorded.
    void decline();
    // What a close request means in the current state; declines when Ready.
    CloseAnswer requestClose();
    // Waits for the run's threads to end.
    void join();

    RunState state() const { return state_; }
    RunDecision decision() const { return decision_; }
    // Set once the state is Failed.
    std::optional<RunFailure> failure() const;
    const RunOptions& options() const { return options_; }
    // Null until loaded; the view reads it once the state is Ready.
    Report* report() const { return report_.get(); }
    // The upload's bytes so far, of the whole request; read from any thread.
    std::uint64_t sentBytes() const { return sent_; }
    std::uint64_t totalBytes() const { return total_; }

  private:
    void lockReport();
    void changeState(RunState state);
    void fail(const std::exception& error);
    void send();

    RunOptions options_;
    std::unique_ptr<ReportLock> lock_;  // held from loading until the run goes
    std::unique_ptr<Report> report_;
    Preparation preparation_;
    ReportUpload upload_;
    RunListener* listener_ = nullptr;
    std::atomic<RunState> state_ = RunState::Loading;
    std::atomic<RunDecision> decision_ = RunDecision::None;
    mutable std::mutex failureMutex_;
    std::optional<RunFailure> failure_;
    std::thread worker_;
    std::thread sender_;
    std::atomic<bool> cancelRequested_ = false;
    std::atomic<std::uint64_t> sent_ = 0;
    std::atomic<std::uint64_t> total_ = 0;
};

// "faultpost-ostrel-<local %Y%m%d-%H%M>-<tick count in lower-case hex>.zip"
std::string zipFileName();

}  // namespace faultpost
