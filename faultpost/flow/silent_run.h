#pragma once

#include "faultpost/flow/run_options.h"

namespace faultpost {

// The silent run: packages the report without any window and records it as not submitted. A
// failure is written to stderr and the system log (reportSilently). Returns the process exit
// code, which is 0 either way.
int runSilent(const RunOptions& options);

}  // namespace faultpost
