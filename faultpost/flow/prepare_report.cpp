/*
 * Packages one report for a run held by a RunHost. prepareReport checks the report name, and
 * loadAndPackage takes the lock, loads the report, checks its status and writes the package. The
 * host then gets the report for its details view. Failures leave as exceptions, and WaitCursor
 * restores the cursor on every exit path.
 */
#include "faultpost/flow/prepare_report.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "faultpost/flow/run_failure.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_lock.h"
#include "platform/system/clock.h"
#include "platform/text/charset.h"

namespace faultpost {

namespace {

class WaitCursor {
  public:
    // The destructor turns the cursor back, so it is restored even when packaging throws.
    explicit WaitCursor(RunHost& host) : host_(host) { host_.setWaitCursor(true); }
    ~WaitCursor() { host_.setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    RunHost& host_;
};

void lockReport(RunHost& host, const std::wstring& reportName) {
    // A host may come holding the lock already (the offer of pending reports takes it before it
    // decides to offer); a second lock of the same report in this process would find it busy.
    if (!host.reportLock)
        host.reportLock = std::make_unique<ReportLock>(reportName);
    // Unavailable, and any state outside the three, falls through the switch to the
    // LockUnavailable throw below.
    switch (host.reportLock->state()) {
        case ReportLock::State::Held:
            return;
        case ReportLock::State::Busy:
            throw RunException(RunError::ReportBusy);
        case ReportLock::State::Unavailable:
            break;
    }
    throw RunException(RunError::LockUnavailable);
}

void loadAndPackage(RunHost& host, const std::wstring& reportName) {
    // The lock is taken before loading, so a report that another run holds is never read or
    // packaged here.
    lockReport(host, reportName);
    host.report = std::make_unique<Report>(reportName);
    host.report->load();
    // The status is checked before packaging, so a report that was already submitted or declined
    // is never packaged again.
    if (host.report->status() != ReportStatus::Pending)
        throw RunException(RunError::ReportNotPending);
    host.report->package(zipFileName(), host.options.outputDir);
    // A silent run has no user to decide, so the report is recorded as not submitted as soon as it
    // is packaged.
    if (host.options.silent) {
        host.report->setStatus(ReportStatus::NotSubmitted);
        host.report->commitStatus();
    }
}

}  // namespace

std::wstring zipFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[24];
    // The pattern %Y%m%d-%H%M gives 13 characters, which fit well inside the 24-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M", &local);
    char name[96];
    // The stamp changes only once a minute; the tick count in hex (255 prints as ff) adds a part
    // that changes within the minute.
    std::snprintf(name, sizeof name, "faultpost-ostrel-%s-%x.zip", stamp,
                  static_cast<unsigned>(ostrel::sys::tickCount()));
    return ostrel::text::fromLocal(name);
}

void prepareReport(RunHost& host) {
    WaitCursor cursor(host);
    if (!host.options.reportName)
        throw RunException(RunError::NoReportName);
    loadAndPackage(host, *host.options.reportName);
    // The host receives a raw pointer, and the report stays owned by host.report.
    host.setDetailsReport(host.report.get());
    // Only the interactive run has controls to release.
    if (!host.options.silent)
        host.unlockControls();
}

}  // namespace faultpost
