// Every OSTREL program reads its options through a CLI::App made here, so that --help and
// --version answer alike everywhere and a wrong command line is reported the same way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace ostrel::sys {

// An App for `program` with `description` under the usage in --help and --version answering
// "<program> <version>". --help starts with the usage lines and then describes every option and
// subcommand, one line each.
std::unique_ptr<CLI::App> makeCommandLine(std::string_view program, std::string_view description);

// The usage lines of `app` (made by makeCommandLine), as the program's manual page has them in
// its synopsis: "usage: <program> ..." and continuation lines, each ending in a line feed.
// Without it the usage is CLI11's one line of the options.
void setUsage(CLI::App& app, std::string usage);

// Parses argv. Returns nothing when the program should go on; otherwise the exit code to end with:
// 0 after --help or --version (answered on stdout), `usageExitCode` after a wrong command line:
// stderr gets "<program>: <error, naming the option>; " followed by the usage lines, so that a
// one-line usage makes a one-line error.
std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    int usageExitCode);

}  // namespace ostrel::sys
