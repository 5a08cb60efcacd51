/*
 * Drives one report through packaging and upload on two worker threads. start() runs the
 * preparation on worker_, submit() runs send() on sender_, and decline() or requestClose() record
 * a refusal on the caller's thread. State, decision, byte counters and the cancel flag are atomics
 * that any thread may read, while failure_ is guarded by failureMutex_. Every state change goes
 * through changeState, so the listener hears of each one.
 */
#include "faultpost/flow/run.h"

#include <cstdio>
#include <ctime>

#include "platform/system/clock.h"
#include "platform/text/utf.h"

namespace faultpost {

RunListener::~RunListener() = default;

Run::Run(RunOptions options, std::unique_ptr<ReportLock> lock, std::unique_ptr<Report> loaded)
    : options_(std::move(options)),
      lock_(std::move(lock)),
      report_(std::move(loaded)),
      preparation_([](Run& run) { run.prepare(); }),
      upload_(uploadReport) {}

Run::~Run() {
    // Both threads capture this, so they must end before the members they use are destroyed.
    join();
}

void Run::setListener(RunListener* listener) {
    listener_ = listener;
}

void Run::setPreparation(Preparation preparation) {
    preparation_ = std::move(preparation);
}

void Run::setUpload(ReportUpload upload) {
    upload_ = std::move(upload);
}

std::optional<RunFailure> Run::failure() const {
    const std::lock_guard guard(failureMutex_);
    return failure_;
}

void Run::changeState(RunState state) {
    state_ = state;
    // The listener runs on whichever thread changed the state, and it runs before changeState
    // returns.
    if (listener_ != nullptr)
        listener_->runChanged(state);
}

void Run::fail(const std::exception& error) {
    {
        // The failure is stored before the state turns Failed, so a listener that sees Failed can
        // already read failure().
        const std::lock_guard guard(failureMutex_);
        failure_ = describeFailure(error);
    }
    changeState(RunState::Failed);
}

std::wstring Run::reportKeyName() const {
    // The registry names keys in UTF-16: the one place the name is converted.
    return ostrel::text::fromUtf8(options_.reportName.value_or(std::string()));
}

void Run::lockReport() {
    // The offer of pending reports may hand over the lock it took before it decided to offer; a
    // second lock of the same report in this process would find it busy.
    if (!lock_)
        lock_ = std::make_unique<ReportLock>(reportKeyName());
    switch (lock_->state()) {
        case ReportLock::State::Held:
            return;
        case ReportLock::State::Busy:
            throw RunException(RunError::ReportBusy);
        case ReportLock::State::Unavailable:
            break;
    }
    throw RunException(RunError::LockUnavailable);
}

void Run::prepare() {
    if (!options_.reportName)
        throw RunException(RunError::NoReportName);
    lockReport();
    // A report handed over by the offer of pending reports is used as it is, without being loaded
    // a second time.
    if (!report_) {
        report_ = std::make_unique<Report>(reportKeyName());
        report_->load();
    }
    if (report_->status() != ReportStatus::Pending)
        throw RunException(RunError::ReportNotPending);
    // Packaging is announced only after the lock and the status check have both passed.
    changeState(RunState::Packaging);
    report_->package(zipFileName(), options_.outputDir);
    if (options_.silent) {
        report_->setStatus(ReportStatus::NotSubmitted);
        report_->commitStatus();
        // The decision is set before Done, so anyone who sees Done reads the final decision.
        decision_ = RunDecision::NotSubmitted;
        changeState(RunState::Done);
    }
}

void Run::start() {
    // This guards against a second start and against starting once the state has left Loading.
    if (worker_.joinable() || state_ != RunState::Loading)
        return;
    worker_ = std::thread([this] {
        try {
            preparation_(*this);
            changeState(RunState::Ready);
        } catch (const std::exception& error) {
            fail(error);
        }
    });
}

void Run::submit() {
    if (state_ != RunState::Ready)
        return;
    // An earlier sender must be joined first, because assigning to a joinable std::thread
    // terminates the process.
    if (sender_.joinable())
        sender_.join();
    // The flag and the counters are reset so that a new upload does not see the previous upload's
    // values.
    cancelRequested_ = false;
    sent_ = 0;
    total_ = 0;
    changeState(RunState::Submitting);
    sender_ = std::thread([this] { send(); });
}

void Run::send() {
    const TransferProgress progress = [this](std::uint64_t sent, std::uint64_t total) {
        sent_ = sent;
        total_ = total;
        // Cancellation is polled here, so it takes effect at the next progress report that the
        // transfer makes.
        return cancelRequested_ ? TransferControl::Cancel : TransferControl::Continue;
    };
    try {
        const UploadOutcome outcome = submitReport(*report_, progress, upload_);
        // Cancelled: nothing is recorded; the report stays pending with both files, offered
        // again by a later run.
        decision_ = outcome == UploadOutcome::Sent ? RunDecision::Submitted : RunDecision::Cancelled;
        changeState(RunState::Done);
    } catch (const std::exception& error) {
        fail(error);
    }
}

void Run::cancelUpload() {
    cancelRequested_ = true;
}

void Run::decline() {
    if (state_ != RunState::Ready)
        return;
    try {
        report_->setStatus(ReportStatus::NotSubmitted);
        report_->commitStatus();
        decision_ = RunDecision::NotSubmitted;
        changeState(RunState::Done);
    } catch (const std::exception& error) {
        fail(error);
    }
}

CloseAnswer Run::requestClose() {
    switch (state_) {
        case RunState::Submitting:
            // This only asks the upload to stop; the state stays Submitting until send() ends.
            cancelUpload();
            return CloseAnswer::Cancelling;
        case RunState::Ready:
            // decline() runs synchronously, so the state already shows whether the refusal was
            // recorded.
            decline();
            return state_ == RunState::Done ? CloseAnswer::Declined : CloseAnswer::Failed;
        case RunState::Loading:
        case RunState::Packaging:
        case RunState::Done:
        case RunState::Failed:
            // These states ignore a close: packaging must not be cut short, and an ended run has
            // nothing left to do.
            break;
    }
    return CloseAnswer::Ignored;
}

void Run::join() {
    if (worker_.joinable())
        worker_.join();
    if (sender_.joinable())
        sender_.join();
}

std::string zipFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[24];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M", &local);
    char name[96];
    std::snprintf(name, sizeof name, "faultpost-ostrel-%s-%x.zip", stamp,
                  static_cast<unsigned>(ostrel::sys::tickCount()));
    // The name is built as in prepare_report.cpp but is returned as a narrow std::string.
    return name;
}

}  // namespace faultpost
