// The crash signature: equal for two crashes at the same place in the same build, different
// for crashes elsewhere, so a server can group reports.
#pragma once

#include <string>
#include <vector>

#include "verify/stack_report.h"

namespace ostrel::verify {

// The crash hook's library; its frames sit on top of every crashing thread it handled.
inline constexpr const char* kCrashHookModule = "libostrel-crash.so";
inline constexpr std::size_t kSignatureFrames = 5;

// One line per frame that counts: "module!function", or "module+0xoffset" without symbols.
std::vector<std::string> signatureFrames(const ThreadStack& crashed);

// 32 lower-case hex digits (the first 128 bits of the SHA-256 of the lines joined by newlines).
std::string crashSignature(const ThreadStack& crashed);

}  // namespace ostrel::verify
