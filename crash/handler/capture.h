// One crash, from the stopped process to the report faultpost packages.
#pragma once

#include <sys/types.h>

#include <string>

#include "crash/handler/traced_process.h"

namespace ostrel::crash {

struct CaptureRequest {
    pid_t pid = 0;
    pid_t tid = 0;
    int signal = 0;
    std::string component;  // may be empty
    SignalFrame frame;
};

struct CaptureResult {
    std::string reportName;
    std::string folder;
};

// Writes the dump and the module map into a new report folder, records the report and starts
// faultpost on it. Throws CaptureError: Refused when a limit forbids the report (nothing is
// written), another code when it failed (nothing is left behind).
CaptureResult captureCrash(const CaptureRequest& request);

// The line the system log gets for an error: which process, which signal, why.
std::string failureText(const CaptureRequest& request, const std::string& reason);

}  // namespace ostrel::crash
