// One crash, from the stopped process to the report faultpost packages.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "crash/handler/core_writer.h"
#include "crash/handler/hook_channel.h"
#include "crash/handler/traced_process.h"

namespace ostrel::crash {

struct CaptureRequest {
    pid_t pid = 0;
    pid_t tid = 0;
    int signal = 0;
    std::string component;  // may be empty
    SignalFrame frame;
    std::chrono::seconds hold{0};  // how long the process may be held still
};

struct CaptureResult {
    std::string reportName;
    std::string folder;
    CopyEnd dumpEnd = CopyEnd::Complete;
};

// Writes the dump and the module map into a new report folder, records the report and starts
// faultpost on it; tells the hook when the process is stopped and when it may go on. Throws
// CaptureError: Refused when a limit forbids the report (nothing is written), another code when
// it failed (nothing is left behind).
CaptureResult captureCrash(const CaptureRequest& request, HookChannel& hook);

// The line the system log gets for an error: which process, which signal, why.
std::string failureText(const CaptureRequest& request, const std::string& reason);
// The line it gets for a report whose dump the hold deadline cut.
std::string cutDumpText(const CaptureRequest& request, const CaptureResult& result);

}  // namespace ostrel::crash
