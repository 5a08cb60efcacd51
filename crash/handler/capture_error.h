// The one error type of the crash handler: what went wrong (the code) and why (the text, which
// goes into the system log as it is).
#pragma once

#include <stdexcept>
#include <string>

namespace ostrel::crash {

enum class CaptureErrorCode {
    Usage,    // the command line is not what the hook passes
    Refused,  // a limit says no report this time (rate, free space)
    Attach,   // the process could not be stopped or read
    Storage,  // the report's folder or files could not be written
    Record,   // the registry did not take the report
    HandOff,  // faultpost could not be started
};

class CaptureError : public std::runtime_error {
  public:
    CaptureError(CaptureErrorCode code, const std::string& what)
        : std::runtime_error(what), code_(code) {}
    CaptureErrorCode code() const { return code_; }

  private:
    CaptureErrorCode code_;
};

// Throws a CaptureError whose text ends with the text of the current errno.
[[noreturn]] void throwSystemError(CaptureErrorCode code, const std::string& what);

}  // namespace ostrel::crash
