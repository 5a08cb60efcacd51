/*
 * Keeps the program's arguments as wide strings in one process-wide list, which either
 * setCommandLine replaces whole and commandLine reads, and derives the run mode from such a list.
 */
#include "faultpost/app/command_line.h"

#include "platform/text/charset.h"

namespace faultpost {

namespace {
std::vector<std::wstring>& stored() {
    static std::vector<std::wstring> arguments;
    return arguments;
}
}  // namespace

void setCommandLine(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(ostrel::text::fromLocal(argv[i]));
    setCommandLine(std::move(arguments));
}

void setCommandLine(std::vector<std::wstring> arguments) {
    stored() = std::move(arguments);
}

const std::vector<std::wstring>& commandLine() {
    return stored();
}

RunMode runMode(const std::vector<std::wstring>& arguments) {
    RunMode mode;
    if (arguments.size() >= 3)
        mode.outputDir = arguments[2];
    // The match is exact: {prog, x, "/out", "Silent"} gives outputDir "/out" with silent still
    // false.
    if (arguments.size() >= 4 && arguments[3] == L"silent")
        mode.silent = true;
    return mode;
}

}  // namespace faultpost
