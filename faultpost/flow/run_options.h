// What the command line asks of a run, parsed once by the program's entry and passed down.
//   faultpost REPORT [OUTPUT_DIR] [silent]
//   faultpost --pending | --offer-pending | --clean
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace faultpost {

// What --help prints; --help, --version and the commands are answered only as the first argument.
inline constexpr std::string_view kUsage =
    "usage: faultpost REPORT [OUTPUT_DIR] [silent]\n"
    "       faultpost --pending | --offer-pending | --clean\n"
    "       faultpost --help | --version\n";

// What the program does. A first argument that names no command is a report name.
enum class RunCommand {
    Report,        // package the named report and offer it (or, silent, record it declined)
    ListPending,   // --pending: list the pending reports
    OfferPending,  // --offer-pending: offer the pending reports one after the other
    Clean,         // --clean: remove old decided reports
};

// The arguments are kept as the bytes they are: UTF-8, the charset the product starts faultpost
// with. A path is used as given; the report name is converted once, for its registry key.
struct RunOptions {
    RunCommand command = RunCommand::Report;  // a command takes no further arguments
    std::optional<std::string> reportName;    // argument 1; none: the run refuses to start
    std::string outputDir;                    // argument 2; empty: the configured folder
    bool silent = false;                      // argument 3 is exactly "silent"
};

// The options of the given arguments (argument 0 is the program path). Later arguments are
// ignored.
RunOptions parseCommandLine(const std::vector<std::string>& arguments);
// The same for main's argv.
RunOptions parseCommandLine(int argc, char** argv);

}  // namespace faultpost
