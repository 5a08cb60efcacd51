#include "faultpost/pending/report_offer.h"

#include <fcntl.h>

#include "faultpost/report/report_exception.h"
#include "formats/report_record.h"
#include "platform/system/beneath.h"
#include "platform/system/unique_fd.h"
#include "platform/text/utf.h"

namespace faultpost {

std::string ownFolder(const std::wstring& reportName) {
    const auto crashFolder = ostrel::formats::crashFolderPath();
    // The capture names the folder with the key's name in UTF-8, whatever the locale.
    const std::string name = ostrel::text::toUtf8(reportName);
    if (!crashFolder || !ostrel::formats::isReportFolderName(name))
        return {};
    const ostrel::sys::UniqueFd crash(
        ::open(crashFolder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (crash.get() < 0 ||
        ostrel::sys::openBeneath(crash.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW).get() < 0)
        return {};
    return *crashFolder + "/" + name;
}

OfferQueue::OfferQueue() : OfferQueue(readReports()) {}

OfferQueue::OfferQueue(std::vector<ReportSummary> reports)
    : pending_(pendingOnly(std::move(reports))) {}

std::optional<ReportOffer> OfferQueue::next() {
    while (handedOut_ < kMaxOffersPerCall && position_ < pending_.size()) {
        const std::wstring& name = pending_[position_++].name;
        auto lock = std::make_unique<ReportLock>(name);
        if (lock->state() == ReportLock::State::Busy)
            continue;
        // Another run may have decided the report since the list was read; offering it would
        // only end in the "invalid status" box. The status is read first: what else is wrong
        // the offered run shows.
        auto report = std::make_unique<Report>(name);
        bool loaded = true;
        try {
            report->load();
        } catch (const ReportException&) {
            loaded = false;
        }
        if (report->status() != ReportStatus::Pending)
            continue;
        ++handedOut_;
        ReportOffer offer{name, ownFolder(name), nullptr, loaded ? std::move(report) : nullptr};
        if (lock->state() == ReportLock::State::Held)
            offer.lock = std::move(lock);
        return offer;
    }
    return std::nullopt;
}

}  // namespace faultpost
