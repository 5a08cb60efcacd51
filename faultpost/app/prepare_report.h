#pragma once

#include <string>

#include "faultpost/app/run_host.h"

namespace faultpost {

// The packaging body of a run: loads the report named on the command line, refuses one that is
// not pending, writes the zip package and the PACK file, and (silent run) records the report as
// not submitted. Every failure ends the process with exit code 0 (fatalExit). Returns 0.
int prepareReport(RunHost& host);

// "faultpost-ostrel-<local %Y%m%d-%H%M>-<tick count in lower-case hex>.zip"
std::wstring zipFileName();

}  // namespace faultpost
