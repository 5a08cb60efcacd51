// The answers every OSTREL program gives to --help and --version. The version is the project's
// (CMake's project version, through the generated build settings), so all programs agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::sys {

enum class InfoRequest { None, Help, Version };

// What one command-line argument asks for: "--help" Help, "--version" Version, else None.
InfoRequest infoRequest(std::string_view argument);

// "<program> <version>" and a line feed.
std::string versionLine(std::string_view program);

// Prints the answer to `request` on stdout (the usage for Help) and returns the exit code 0;
// nothing for None.
std::optional<int> answerInfoRequest(InfoRequest request, std::string_view program,
                                     std::string_view usage);

}  // namespace ostrel::sys
