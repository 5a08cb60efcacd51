// Whole files as byte strings, and shell commands with their exit status or output.
#pragma once

#include <filesystem>
#include <string>

namespace ostrel::test {

// Both throw std::runtime_error when the file cannot be read or written, so a missing file
// never passes for an empty one.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Runs a shell command; returns its exit status (-1 when it could not run or was killed).
int run(const std::string& command);
// Runs a shell command and returns its standard output.
std::string runOutput(const std::string& command);
// Quotes a text as one shell word.
std::string shellQuote(const std::string& text);

// Two lower-case hexadecimal digits per byte.
std::string toHexString(const std::string& bytes);

}  // namespace ostrel::test
