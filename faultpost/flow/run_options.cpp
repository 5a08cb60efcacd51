#include "faultpost/flow/run_options.h"

#include "platform/text/charset.h"

namespace faultpost {

RunOptions parseCommandLine(const std::vector<std::wstring>& arguments) {
    RunOptions options;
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
