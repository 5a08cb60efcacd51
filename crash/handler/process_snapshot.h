// The crashed process as the handler saw it once it was stopped: who it is, its threads and
// their registers, its mappings, auxv and environment. Read once (readProcessSnapshot), then
// every writer and decision works on this value; memory contents are not in it, they are copied
// later through a MemorySource.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/user.h>

#include <cstdint>
#include <string>
#include <vector>

#if !defined(__x86_64__)
#error "the crash handler reads x86-64 registers; port the register layouts first"
#endif

namespace ostrel::crash {

struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string perms;  // "rw-p"
    std::uint64_t offset = 0;
    std::uint64_t inode = 0;
    std::string path;                  // file path, "[heap]", "[stack]", "[vdso]", ... or empty
    std::uint64_t anonymousBytes = 0;  // private copies of pages (of a file mapping: written)
    // Of a file mapping at file offset 0, read from memory: the mapped bytes start with an ELF
    // header, and the image's GNU build-id (hex, "" when none could be read).
    bool elfHeader = false;
    std::string buildId;

    std::uint64_t size() const { return end - start; }
    bool readable() const { return perms.size() > 0 && perms[0] == 'r'; }
    bool writable() const { return perms.size() > 1 && perms[1] == 'w'; }
    bool executable() const { return perms.size() > 2 && perms[2] == 'x'; }
    // Backed by a file (possibly deleted since), not a pseudo-mapping or anonymous memory.
    bool fileBacked() const { return inode != 0 && !path.empty() && path[0] == '/'; }
    bool contains(std::uint64_t address) const { return address >= start && address < end; }
};

struct ProcessIdentity {
    pid_t pid = 0, ppid = 0, pgrp = 0, sid = 0;
    unsigned uid = 0, gid = 0;  // real ids
    char state = 'R';
    int nice = 0;
    std::string command;                 // the short name (comm)
    std::string executable;              // /proc/PID/exe, "" when unreadable
    std::vector<std::string> arguments;  // the command line
};

struct ThreadState {
    pid_t tid = 0;
    user_regs_struct regs{};
    user_fpregs_struct fpregs{};
    std::vector<std::uint8_t> xstate;  // NT_X86_XSTATE layout; empty when not available
    int reinjectSignal = 0;            // a signal that was on its way when the thread stopped
};

// Where the hook's signal handler left the crash: the addresses of the siginfo and the
// ucontext in the crashed thread's signal frame (0 when not known).
struct SignalFrame {
    std::uint64_t siginfoAddress = 0;
    std::uint64_t contextAddress = 0;
};

struct ProcessSnapshot {
    ProcessIdentity identity;
    // The crashing thread first, with the registers at the fault where the signal frame was known.
    std::vector<ThreadState> threads;
    siginfo_t siginfo{};  // of the crash; only the signal number when the frame was not known
    std::string auxv;     // /proc/PID/auxv as it is
    std::vector<Mapping> mappings;  // in address order
    // The process's stack size limit (RLIMIT_STACK); 0 when unknown or unlimited.
    std::uint64_t stackLimit = 0;
    std::vector<std::string> environment;  // NAME=value entries
};

// Where the contents of the process's memory come from while it is held.
class MemorySource {
  public:
    // Reads target memory; false when the range (or part of it) cannot be read.
    virtual bool read(std::uint64_t address, void* out, std::size_t size) const = 0;
    virtual ~MemorySource() = default;
};

class TracedProcess;

// What the hook told about the crash.
struct CrashSite {
    pid_t tid = 0;
    int signal = 0;
    SignalFrame frame;
};

// Reads the stopped process: /proc for its identity, mappings, auxv, environment and stack
// limit; ptrace for the registers; its memory for the signal frame and the mapped ELF headers.
// Throws CaptureError(Attach) when /proc cannot be read.
ProcessSnapshot readProcessSnapshot(const TracedProcess& process, const CrashSite& site);

}  // namespace ostrel::crash
