/*
 * Forces silent on a copy of the caller's options, prepares the run, and turns any std::exception
 * into a silent report.
 */
#include "faultpost/flow/silent_run.h"

#include <exception>

#include "faultpost/flow/run.h"
#include "faultpost/flow/run_failure.h"

namespace faultpost {

int runSilent(const RunOptions& options) {
    RunOptions silent = options;
    silent.silent = true;
    Run run(silent);
    try {
        run.prepare();
    } catch (const std::exception& error) {
        reportSilently(describeFailure(error));
    }
    return 0;
}

}  // namespace faultpost
