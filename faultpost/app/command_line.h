// The process's command line, stored once by main and read again by the packaging routine.
#pragma once

#include <string>
#include <vector>

namespace faultpost {

// Stores argv, converted from the locale charset (argument 0 is the program path).
void setCommandLine(int argc, char** argv);
void setCommandLine(std::vector<std::wstring> arguments);
const std::vector<std::wstring>& commandLine();

// What the arguments select: argument 2 is the output folder (empty: the configured one), and
// exactly "silent" as argument 3 selects the silent run. Later arguments are ignored.
struct RunMode {
    bool silent = false;
    std::wstring outputDir;
};
RunMode runMode(const std::vector<std::wstring>& arguments);

}  // namespace faultpost
