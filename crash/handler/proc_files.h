// What /proc tells about the crashed process: its mappings and its identity.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crash/handler/process_snapshot.h"

namespace ostrel::crash {

// From /proc/PID/smaps, which also tells which file mappings were written to.
std::vector<Mapping> readMappings(pid_t pid);

// From /proc/PID/stat, status, cmdline and exe.
ProcessIdentity readProcessIdentity(pid_t pid);

// The process's stack size limit (soft RLIMIT_STACK) in bytes; 0 when unlimited or unreadable.
std::uint64_t readStackLimit(pid_t pid);

// The entries of a NUL-separated list such as /proc/PID/cmdline or /proc/PID/environ.
std::vector<std::string> splitAtNul(const std::string& block);

// The text of /proc/PID/<name>, whole.
std::string readProcFile(pid_t pid, const char* name);

}  // namespace ostrel::crash
