// What /proc tells about the crashed process: its mappings and its identity.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::crash {

struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string perms;  // "rw-p"
    std::uint64_t offset = 0;
    std::uint64_t inode = 0;
    std::string path;                  // file path, "[heap]", "[stack]", "[vdso]", ... or empty
    std::uint64_t anonymousBytes = 0;  // private copies of pages (of a file mapping: written)

    std::uint64_t size() const { return end - start; }
    bool readable() const { return perms.size() > 0 && perms[0] == 'r'; }
    bool writable() const { return perms.size() > 1 && perms[1] == 'w'; }
    bool executable() const { return perms.size() > 2 && perms[2] == 'x'; }
    // Backed by a file (possibly deleted since), not a pseudo-mapping or anonymous memory.
    bool fileBacked() const { return inode != 0 && !path.empty() && path[0] == '/'; }
    bool contains(std::uint64_t address) const { return address >= start && address < end; }
};

// From /proc/PID/smaps, which also tells which file mappings were written to.
std::vector<Mapping> readMappings(pid_t pid);

struct ProcessIdentity {
    pid_t pid = 0, ppid = 0, pgrp = 0, sid = 0;
    unsigned uid = 0, gid = 0;  // real ids
    char state = 'R';
    int nice = 0;
    std::string command;                 // the short name (comm)
    std::string executable;              // /proc/PID/exe, "" when unreadable
    std::vector<std::string> arguments;  // the command line
};

ProcessIdentity readProcessIdentity(pid_t pid);

// The process's stack size limit (soft RLIMIT_STACK) in bytes; 0 when unlimited or unreadable.
std::uint64_t readStackLimit(pid_t pid);

// The entries of a NUL-separated list such as /proc/PID/cmdline or /proc/PID/environ.
std::vector<std::string> splitAtNul(const std::string& block);

// The text of /proc/PID/<name>, whole.
std::string readProcFile(pid_t pid, const char* name);

}  // namespace ostrel::crash
