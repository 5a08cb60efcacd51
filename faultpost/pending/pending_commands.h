// The commands that look after the account's reports as a whole: --pending and --clean. Each
// returns the process exit code.
#pragma once

#include <cstdio>
#include <string>

namespace faultpost {

// Whether another run holds the report now (its lock); never waits, never takes it.
bool reportBusy(const std::wstring& reportName);

// Writes one summaryLine per pending report, oldest first, to `out`; nothing when none waits.
// Run as root, then also those of each service account with a folder of its own, listed by a run
// as that account. 0, or 1 (with one line on `err`) when the report keys cannot be read.
int listPending(std::FILE* out, std::FILE* err);

// Removes the old decided reports (removeOldReports with keepReportsDays and this account's crash
// folder), writing "removed <name>" to `out` for each and one line per problem to `err`. Run as
// root, then also for each service account with a folder of its own, by a run as that account.
// 0 when every old report went, else 1.
int cleanReports(std::FILE* out, std::FILE* err);

}  // namespace faultpost
