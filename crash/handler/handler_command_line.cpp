#include "crash/handler/handler_command_line.h"

#include <signal.h>

#include <climits>

#include "platform/system/command_line.h"

namespace ostrel::crash {
namespace {

// A range check that names the option in its error but leaves --help its short value names.
CLI::Range inRange(int low, int high) {
    CLI::Range range(low, high);
    range.description("");
    return range;
}

}  // namespace

std::optional<int> parseHandlerCommandLine(int argc, const char* const* argv,
                                           HandlerOptions& options) {
    CaptureRequest& request = options.request;
    const auto app = ostrel::sys::makeCommandLine(
        "ostrel-crash-handler",
        "Writes the report of a crashed process and hands it to faultpost.\n"
        "The crash hook starts it inside the crashing process; people do not.");
    app->add_option("--pid", request.pid, "The crashed process")
        ->type_name("PID")
        ->required()
        ->check(inRange(1, INT_MAX));
    app->add_option("--tid", request.tid, "The thread that crashed")
        ->type_name("TID")
        ->required()
        ->check(inRange(1, INT_MAX));
    app->add_option("--signal", request.signal, "The signal's number")
        ->type_name("SIGNAL")
        ->required()
        ->check(inRange(1, NSIG - 1));
    // Whatever name the component gave, even one that starts with '-', is its name.
    app->add_option("--component", request.component, "The component's name, for the system log")
        ->type_name("NAME");
    app->add_option("--channel", options.channel, "The hook's end of their channel")
        ->type_name("FD")
        ->check(inRange(0, INT_MAX));
    return ostrel::sys::parseCommandLine(*app, argc, argv, kExitUsage);
}

}  // namespace ostrel::crash
