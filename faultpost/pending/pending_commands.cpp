#include "faultpost/pending/pending_commands.h"

#include <ctime>
#include <exception>

#include "faultpost/pending/report_cleanup.h"
#include "faultpost/pending/report_summary.h"
#include "faultpost/report/report_lock.h"
#include "platform/registry/report_storage.h"
#include "platform/text/charset.h"

namespace faultpost {

namespace {

template <typename Body>
int reportingFailure(std::FILE* err, Body body) {
    try {
        return body();
    } catch (const std::exception& error) {
        std::fprintf(err, "faultpost: %s\n", error.what());
        return 1;
    }
}

}  // namespace

bool reportBusy(const std::wstring& reportName) {
    return ReportLock::isBusy(reportName);
}

int listPending(std::FILE* out, std::FILE* err) {
    return reportingFailure(err, [out] {
        for (const ReportSummary& report : pendingOnly(readReports()))
            std::fprintf(out, "%s\n", summaryLine(report, reportBusy(report.name)).c_str());
        return 0;
    });
}

int cleanReports(std::FILE* out, std::FILE* err) {
    return reportingFailure(err, [out, err] {
        const CleanupResult result =
            removeOldReports(readReports(), ostrel::registry::crashFolderPath().value_or(""),
                             std::time(nullptr), keepReportsDays(), &reportBusy);
        for (const std::wstring& name : result.removed)
            std::fprintf(out, "removed %s\n", ostrel::text::toLocal(name).c_str());
        for (const std::string& problem : result.problems)
            std::fprintf(err, "faultpost: %s\n", problem.c_str());
        return result.problems.empty() ? 0 : 1;
    });
}

}  // namespace faultpost
