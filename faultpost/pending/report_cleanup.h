// Removing old reports: a report that was submitted or declined (status 1 or 2) and is older than
// the machine setting keep_reports_days goes, with the files the capture wrote for it. Pending
// reports always stay: they wait for the user's decision.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "faultpost/pending/report_summary.h"

namespace faultpost {

// The machine setting "keep_reports_days" (REG_DWORD); 30 when missing or of another type.
unsigned keepReportsDays();

struct CleanupResult {
    std::vector<std::wstring> removed;  // reports whose key is gone
    std::vector<std::string> problems;  // one line each: a report kept because a file stayed
};

// Removes the reports among `reports` that are decided and were made before `now` minus
// `keepDays` days, skipping those `isBusy` names (another run has them). Of a report's files only
// those in its own folder "<crashFolder>/<report name>/" go: the files its key lists there and
// the packages (faultpost-ostrel-*.zip and its .pack) written there; the folder goes when empty.
// Files anywhere else are never touched. Its key is deleted once its files are gone; an empty
// `crashFolder` (unknown) removes keys only.
CleanupResult removeOldReports(const std::vector<ReportSummary>& reports,
                               const std::string& crashFolder, std::time_t now, unsigned keepDays,
                               bool (*isBusy)(const std::wstring& name));

}  // namespace faultpost
