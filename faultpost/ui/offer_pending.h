// Offering what waited: each pending report gets the dialog a fresh run would show, so a report
// whose run failed or was killed is not left pending for ever.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace faultpost {

class MainDialog;

// At most this many reports are offered per call, so that a long backlog does not keep the user
// clicking through dialogs at login; the rest wait for the next call.
inline constexpr std::size_t kMaxOffersPerCall = 3;

// Runs one offered report's dialog to its end: runDialog in the program.
using DialogRunner = std::function<int(MainDialog&)>;

// Offers the pending reports oldest first, one dialog after the other, each exactly as a fresh
// run of that report: packaged into its own folder in the crash folder (the configured folder when
// it has none), Submit or Don't Submit recorded as always. A report that another run holds, or
// that stopped being pending since the list was read, is passed over. Returns the names offered.
// Needs the GUI application to exist.
std::vector<std::wstring> offerPendingReports(const DialogRunner& run);

}  // namespace faultpost
