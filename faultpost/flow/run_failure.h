// How a run ends when something fails: the library throws, and the run's top level (the silent
// run, or the Run of the interactive run, whose failure the main dialog shows in its error box,
// ui/message_box_display.h) turns the exception into one text with an icon here, once; it is
// shown once and the run ends with exit code 0.
#pragma once

#include <exception>
#include <string>

#include "platform/system/error.h"

namespace faultpost {

// Failures of the run itself, before or beside the report's own.
enum class RunError {
    NoReportName,      // started without a report name: not a run the product makes
    ReportNotPending,  // the report was submitted or declined already, or is damaged
    ReportBusy,        // another run holds the report (ReportLock)
    LockUnavailable,   // the report's lock could not be had at all
};

class RunException : public ostrel::CodedError<RunError> {
  public:
    explicit RunException(RunError code);
};

enum class FatalIcon { Error, None };

// The finished text of a failed run and the icon its box shows.
struct RunFailure {
    std::wstring text;
    FatalIcon icon = FatalIcon::None;
};

// The text and icon of any exception a run step raises.
RunFailure describeFailure(const std::exception& error);

// The silent run's way to show a failure: no window, so the text goes to stderr and into the
// system log with severity Error. Without this trace a silent failure, which ends with exit
// code 0 as well, would look exactly like a success.
void reportSilently(const RunFailure& failure);

}  // namespace faultpost
