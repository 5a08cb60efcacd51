// The one error type of the crash handler: what went wrong (the code) and why (the text, which
// goes into the system log as it is).
#pragma once

#include <string>

#include "platform/system/error.h"

namespace ostrel::crash {

enum class CaptureErrorCode {
    Usage,    // the command line is not what the hook passes
    Refused,  // a limit says no report this time (rate, free space)
    Attach,   // the process could not be stopped or read
    Storage,  // the report's folder or files could not be written
    Record,   // the registry did not take the report
    HandOff,  // faultpost could not be started
};

class CaptureError : public ostrel::CodedError<CaptureErrorCode> {
  public:
    // `what` is UTF-8; it may carry text of the crashed process (paths), which is kept as far as
    // it is UTF-8.
    CaptureError(CaptureErrorCode code, const std::string& what);
};

// Throws a CaptureError whose text ends with the text of the current errno.
[[noreturn]] void throwSystemError(CaptureErrorCode code, const std::string& what);

}  // namespace ostrel::crash
