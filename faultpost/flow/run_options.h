// What the command line asks of a run, parsed once by the program's entry and passed down.
//   faultpost REPORT [OUTPUT_DIR] [silent]
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace faultpost {

// What --help prints; --help and --version are answered only as the first argument.
inline constexpr std::string_view kUsage =
    "usage: faultpost REPORT [OUTPUT_DIR] [silent]\n"
    "       faultpost --help | --version\n";

struct RunOptions {
    std::optional<std::wstring> reportName;  // argument 1; none: the run refuses to start
    std::wstring outputDir;                  // argument 2; empty: the configured folder
    bool silent = false;                     // argument 3 is exactly "silent"
};

// The options of the given arguments (argument 0 is the program path). Later arguments are
// ignored.
RunOptions parseCommandLine(const std::vector<std::wstring>& arguments);
// The same for main's argv, converted from the locale charset.
RunOptions parseCommandLine(int argc, char** argv);

}  // namespace faultpost
