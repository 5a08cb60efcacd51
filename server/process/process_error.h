#pragma once

#include "platform/system/error.h"

namespace ostrel::server {

enum class ProcessErrorCode {
    Damaged,     // a serialised result that this code did not write
    Unfinished,  // the bounded child ended without a result (a bound, a crash)
};

using ProcessError = CodedError<ProcessErrorCode>;

}  // namespace ostrel::server
