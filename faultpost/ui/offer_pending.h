// Offering what waited: each report the pending queue hands out (faultpost/pending/report_offer.h)
// gets the dialog a fresh run would show.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "faultpost/pending/report_offer.h"

namespace faultpost {

class MainDialog;

// Runs one offered report's dialog to its end: runDialog in the program.
using DialogRunner = std::function<int(MainDialog&)>;

// Offers the pending reports the queue hands out, one dialog after the other, each exactly as a
// fresh run of that report: packaged into its own folder in the crash folder (the configured
// folder when it has none), Submit or Don't Submit recorded as always. Returns the names
// offered. Needs the GUI application to exist.
std::vector<std::wstring> offerPendingReports(const DialogRunner& run);

}  // namespace faultpost
