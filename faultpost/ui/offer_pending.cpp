/*
 * Runs one main dialog for each report the offer queue yields, each over its own Run holding that
 * report's lock, name and output directory, and returns the offered names in order.
 */
#include "faultpost/ui/offer_pending.h"

#include "faultpost/flow/run.h"
#include "faultpost/ui/main_dialog.h"
#include "platform/text/utf.h"

namespace faultpost {

std::vector<std::wstring> offerPendingReports(const DialogRunner& runDialog) {
    std::vector<std::wstring> offered;
    OfferQueue queue;
    while (std::optional<ReportOffer> offer = queue.next()) {
        RunOptions options;
        options.reportName = ostrel::text::toUtf8(offer->name);
        options.outputDir = offer->outputDir;
        Run run(options, std::move(offer->lock), std::move(offer->report));
        MainDialog dialog(run);
        offered.push_back(offer->name);
        runDialog(dialog);
    }
    return offered;
}

}  // namespace faultpost
