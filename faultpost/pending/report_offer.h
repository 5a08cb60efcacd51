// Which waiting reports --offer-pending offers: each pending report gets the run a fresh start
// of that report would get, so a report whose run failed or was killed is not left pending for
// ever.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faultpost/pending/report_summary.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_lock.h"

namespace faultpost {

// At most this many reports are offered per call, so that a long backlog does not keep the user
// clicking through dialogs at login; the rest wait for the next call.
inline constexpr std::size_t kMaxOffersPerCall = 3;

// One report to offer, with what was learnt deciding so: the run starts from here.
struct ReportOffer {
    std::wstring name;
    // The report's own folder in the crash folder (UTF-8); empty: the configured folder.
    std::string outputDir;
    // Held, or null when no lock could be had at all (the run then says so).
    std::unique_ptr<ReportLock> lock;
    // Loaded, or null when its load failed (the run loads it again and shows why).
    std::unique_ptr<Report> report;
};

// Hands out the pending reports to offer, oldest first, at most kMaxOffersPerCall. Each one is
// decided only when asked for, just before it is offered: its lock is taken first, so that no
// other run can decide it between the look and the offer, then it is loaded once. A report that
// another run holds, or that stopped being pending since the list was read, is passed over.
class OfferQueue {
  public:
    // Reads the account's reports (readReports); throws as that does.
    OfferQueue();
    explicit OfferQueue(std::vector<ReportSummary> reports);

    // The next report to offer; nullopt when none is left for this call.
    std::optional<ReportOffer> next();

  private:
    std::vector<ReportSummary> pending_;
    std::size_t position_ = 0;
    std::size_t handedOut_ = 0;
};

// The folder the capture handed to the report's first run; empty (the configured folder) when
// the report has no folder of its own. The key's name is stored data: only a name of the
// capture's form counts, as one real folder right inside the crash folder (no "..", no symbolic
// link), never as a path leading elsewhere.
std::string ownFolder(const std::wstring& reportName);

}  // namespace faultpost
