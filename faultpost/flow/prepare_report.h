#pragma once

#include <string>

#include "faultpost/flow/run_host.h"

namespace faultpost {

// The packaging body of a run: takes the report's lock unless the host holds it already (kept in
// the host until the run ends; another run holding it ends this one with "This report is already being processed."), loads the
// report named in the host's options, refuses one that is not pending, writes the zip package and
// the PACK file, and (silent run) records the report as not submitted. Raises RunException,
// ReportException or another exception on failure; the run's top level shows it (describeFailure).
void prepareReport(RunHost& host);

// "faultpost-ostrel-<local %Y%m%d-%H%M>-<tick count in lower-case hex>.zip"
std::wstring zipFileName();

}  // namespace faultpost
