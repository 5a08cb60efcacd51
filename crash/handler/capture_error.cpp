#include "crash/handler/capture_error.h"

#include <cerrno>
#include <cstring>

namespace ostrel::crash {

void throwSystemError(CaptureErrorCode code, const std::string& what) {
    throw CaptureError(code, what + ": " + std::strerror(errno));
}

}  // namespace ostrel::crash
