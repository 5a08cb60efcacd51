/*
 * Builds the crash handler's error from UTF-8 text, converted for CodedError, with errno text for
 * system failures.
 */
#include "crash/handler/capture_error.h"

#include <cerrno>
#include <cstring>

#include "platform/text/utf.h"

namespace ostrel::crash {

CaptureError::CaptureError(CaptureErrorCode code, const std::string& what)
    : CodedError(code, ostrel::text::fromUtf8(what)) {}

void throwSystemError(CaptureErrorCode code, const std::string& what) {
    // errno is read here, so nothing may run between the failing call and this one.
    throw CaptureError(code, what + ": " + std::strerror(errno));
}

}  // namespace ostrel::crash
