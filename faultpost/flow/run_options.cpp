/*
 * Turns the argument list into RunOptions: the first argument is matched exactly against a fixed
 * command table, and when none matches, arguments one to three are read by position as the report
 * name, the output folder and the silent flag.
 */
#include "faultpost/flow/run_options.h"

namespace faultpost {

namespace {

struct NamedCommand {
    const char* argument;  // the whole first argument, compared exactly
    RunCommand command;
};

constexpr NamedCommand kCommands[] = {
    {"--pending", RunCommand::ListPending},
    {"--offer-pending", RunCommand::OfferPending},
    {"--clean", RunCommand::Clean},
};

}  // namespace

RunOptions parseCommandLine(const std::vector<std::string>& arguments) {
    RunOptions options;
    for (const NamedCommand& named : kCommands) {
        // Example: {"faultpost", "--clean", "x"} returns Clean at once, leaving reportName empty
        // and ignoring "x".
        if (arguments.size() >= 2 && arguments[1] == named.argument) {
            options.command = named.command;
            return options;
        }
    }
    if (arguments.size() >= 2)
        options.reportName = arguments[1];
    if (arguments.size() >= 3)
        options.outputDir = arguments[2];
    if (arguments.size() >= 4 && arguments[3] == "silent")
        options.silent = true;
    return options;
}

RunOptions parseCommandLine(int argc, char** argv) {
    return parseCommandLine(std::vector<std::string>(argv, argv + argc));
}

}  // namespace faultpost
