#include "faultpost/ui/offer_pending.h"

#include <fcntl.h>

#include <memory>

#include "faultpost/flow/prepare_report.h"
#include "faultpost/pending/report_summary.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/report/report_lock.h"
#include "faultpost/ui/main_dialog.h"
#include "formats/report_record.h"
#include "platform/system/beneath.h"
#include "platform/system/unique_fd.h"
#include "platform/text/charset.h"

namespace faultpost {

namespace {

// The folder the capture handed to the report's first run; empty (the configured folder) when
// the report has no folder of its own. The key's name is stored data: only a name of the
// capture's form counts, as one real folder right inside the crash folder (no "..", no symbolic
// link), never as a path leading elsewhere.
std::wstring ownFolder(const std::wstring& reportName) {
    const auto crashFolder = ostrel::formats::crashFolderPath();
    const std::string name = ostrel::text::toLocal(reportName);
    if (!crashFolder || !ostrel::formats::isReportFolderName(name))
        return {};
    const ostrel::sys::UniqueFd crash(
        ::open(crashFolder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (crash.get() < 0 ||
        ostrel::sys::openBeneath(crash.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW).get() < 0)
        return {};
    return ostrel::text::fromLocal(*crashFolder + "/" + name);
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
