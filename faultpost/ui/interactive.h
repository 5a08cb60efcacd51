// The interactive run of faultpost: the main dialog over the run it shows.
#pragma once

#include "faultpost/flow/run_options.h"

namespace faultpost {

class MainDialog;

// Runs the interactive run for the given options; argc and argv go to the GUI toolkit. Without
// a display it writes one line on stderr, leaves the report untouched and returns 0. Returns the
// process exit code, which is 0 however the run ends.
int runInteractive(const RunOptions& options, int argc, char** argv);

// --offer-pending: offers the pending reports (offerPendingReports) with the program's dialog
// top level. Without a display it writes one line on stderr and offers nothing. Returns 0.
int runOfferPending(int argc, char** argv);

// The dialog's top level: runs the dialog until the user decides or a failure has been shown
// (MainDialog::endWithFailure); returns the exit code of the run, 0 either way.
int runDialog(MainDialog& dialog);

}  // namespace faultpost
