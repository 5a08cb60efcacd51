#include "faultpost/ui/offer_pending.h"

#include <sys/stat.h>

#include <memory>

#include "faultpost/flow/prepare_report.h"
#include "faultpost/pending/report_summary.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/report/report_lock.h"
#include "faultpost/ui/main_dialog.h"
#include "platform/registry/report_storage.h"
#include "platform/text/charset.h"

namespace faultpost {

namespace {

// The folder the capture handed to the report's first run; empty (the configured folder) when
// the report has no folder of its own.
std::wstring ownFolder(const std::wstring& reportName) {
    const auto crashFolder = ostrel::registry::crashFolderPath();
    if (!crashFolder)
        return {};
    const std::string folder = *crashFolder + "/" + ostrel::text::toLocal(reportName);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return ostrel::text::fromLocal(folder);
}

// Whether the report is still pending now: another run may have decided it since the list was
// read, and offering it would only end in the "invalid status" box.
bool stillPending(const std::wstring& reportName) {
    Report report(reportName);
    try {
        report.load();
    } catch (const ReportException&) {
        // The status is read first; what else is wrong the offered run shows.
    }
    return report.status() == ReportStatus::Pending;
}

}  // namespace

std::vector<std::wstring> offerPendingReports(const DialogRunner& run) {
    std::vector<std::wstring> offered;
    for (const ReportSummary& pending : pendingOnly(readReports())) {
        if (offered.size() == kMaxOffersPerCall)
            break;
        // Taken before looking at the status, so no other run can decide the report between the
        // look and the offer. Without any lock at all the run itself says what is wrong.
        auto lock = std::make_unique<ReportLock>(pending.name);
        if (lock->state() == ReportLock::State::Busy || !stillPending(pending.name))
            continue;
        MainDialog dialog([](RunHost& host) { prepareReport(host); });
        if (lock->state() == ReportLock::State::Held)
            dialog.reportLock = std::move(lock);
        dialog.options.reportName = pending.name;
        dialog.options.outputDir = ownFolder(pending.name);
        offered.push_back(pending.name);
        run(dialog);
    }
    return offered;
}

}  // namespace faultpost
