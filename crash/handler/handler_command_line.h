// ostrel-crash-handler's command line, as the crash hook writes it:
//   --pid P --tid T --signal S [--component NAME] [--channel FD]
#pragma once

#include <optional>

#include "crash/handler/capture.h"

namespace ostrel::crash {

// Exit codes of ostrel-crash-handler.
constexpr int kExitReported = 0;
constexpr int kExitRefused = 1;  // a limit refused the report
constexpr int kExitUsage = 2;    // a wrong command line
constexpr int kExitFailed = 3;   // capturing failed

struct HandlerOptions {
    CaptureRequest request;  // pid, tid, signal and component
    int channel = -1;        // the hook's end of their channel; -1 when started without one
};

// Reads argv into `options`. Returns nothing when the handler should go on; otherwise the exit
// code to end with: 0 after --help or --version, kExitUsage after a wrong command line (the
// error, which names the option, goes to stderr).
std::optional<int> parseHandlerCommandLine(int argc, const char* const* argv,
                                           HandlerOptions& options);

}  // namespace ostrel::crash
