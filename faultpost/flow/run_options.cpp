#include "faultpost/flow/run_options.h"

#include "platform/text/charset.h"

namespace faultpost {

namespace {

struct NamedCommand {
    const wchar_t* argument;  // the whole first argument, compared exactly
    RunCommand command;
};

constexpr NamedCommand kCommands[] = {
    {L"--pending", RunCommand::ListPending},
    {L"--offer-pending", RunCommand::OfferPending},
    {L"--clean", RunCommand::Clean},
};

}  // namespace

RunOptions parseCommandLine(const std::vector<std::wstring>& arguments) {
    RunOptions options;
    for (const NamedCommand& named : kCommands) {
        if (arguments.size() >= 2 && arguments[1] == named.argument) {
            options.command = named.command;
            return options;
        }
    }
    if (arguments.size() >= 2)
        options.reportName = arguments[1];
    if (arguments.size() >= 3)
        options.outputDir = arguments[2];
    if (arguments.size() >= 4 && arguments[3] == L"silent")
        options.silent = true;
    return options;
}

RunOptions parseCommandLine(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(ostrel::text::fromLocal(argv[i]));
    return parseCommandLine(arguments);
}

}  // namespace faultpost
