#include "faultpost/flow/silent_run.h"

#include <exception>

#include "faultpost/flow/prepare_report.h"
#include "faultpost/flow/run_failure.h"
#include "faultpost/report/report.h"

namespace faultpost {

int runSilent(const RunOptions& options) {
    RunHost host;
    host.options = options;
    host.options.silent = true;
    try {
        prepareReport(host);
    } catch (const std::exception& error) {
        reportSilently(describeFailure(error));
    }
    return 0;
}

}  // namespace faultpost
