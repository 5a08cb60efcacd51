// What the account's report keys say about each report, for the commands that look at all of
// them at once (--pending, --offer-pending, --clean): its status, when it was made, and the files
// it lists.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "faultpost/report/report_status.h"

namespace faultpost {

struct ReportSummary {
    std::wstring name;
    ReportStatus status = ReportStatus::Invalid;
    // From the name the capture gives ("<executable>-<yyyymmdd-hhmmss>-<pid>", UTC), else the
    // oldest modification time of its files; nullopt when neither tells.
    std::optional<std::time_t> made;
    std::vector<std::string> files;  // the listed paths, in UTF-8 as the capture names files
    std::uint64_t totalBytes = 0;    // of the listed files that exist
};

// Every report key below the report root, in creation order. A key without a readable file list
// still appears, with no files. Throws ostrel::Error when the report keys cannot be read at all.
std::vector<ReportSummary> readReports();

// The pending reports (status 0) of `reports`, oldest first; those of unknown age last.
std::vector<ReportSummary> pendingOnly(std::vector<ReportSummary> reports);

// `line` (locale charset) with each control character (C0, DEL, and C1 as UTF-8) made a '?':
// report names and listed paths are whatever the owner of the report keys stored, and must not
// forge lines or drive the terminal of whoever reads them (root, for a service account's).
std::string printable(const std::string& line);

// The line --pending prints for a report:
//   "<name>  <made, local yyyy-mm-dd hh:mm:ss>  <n> file(s)  <size> bytes[  busy]"
std::string summaryLine(const ReportSummary& report, bool busy);

}  // namespace faultpost
