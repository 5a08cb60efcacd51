// The run's state, shared by the packaging routine and the main dialog. In the silent run a plain
// RunHost carries it; in the interactive run the main dialog is the host.
#pragma once

#include <memory>

#include "faultpost/flow/run_options.h"
#include "faultpost/report/report_lock.h"

namespace faultpost {

class Report;

class RunHost {
  public:
    virtual ~RunHost();

    // Held from before the report is loaded until the host goes, after the last status write.
    std::unique_ptr<ReportLock> reportLock;
    std::unique_ptr<Report> report;  // null until prepareReport creates it
    RunOptions options;

    // Hands the packaged report to the details dialog.
    virtual void setDetailsReport(Report* /*report*/) {}
    // Re-enables the dialog once packaging succeeded; called from the packaging thread, so the
    // dialog carries it over to its own thread.
    virtual void unlockControls() {}
    // The application's wait cursor around the packaging routine.
    virtual void setWaitCursor(bool /*on*/) {}
};

}  // namespace faultpost
