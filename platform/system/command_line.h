// Every OSTREL program reads its options through a CLI::App made here, so that --help and
// --version answer alike everywhere and a wrong option is named the same way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace ostrel::sys {

// An App for `program` with `description` as the first line of --help and --version answering
// "<program> <version>".
std::unique_ptr<CLI::App> makeCommandLine(std::string_view program, std::string_view description);

// Parses argv. Returns nothing when the program should go on; otherwise the exit code to end with:
// 0 after --help or --version (answered on stdout), `usageExitCode` after a wrong command line
// (the error, which names the option, and a hint to --help go to stderr).
std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    int usageExitCode);

}  // namespace ostrel::sys
