// The dump: an ELF core file laid out as the kernel writes one, so gdb and elfutils read it.
//
//   ELF header | program headers: PT_NOTE, then one PT_LOAD per readable mapping | notes |
//   page-aligned contents of the PT_LOADs that carry any
//
// Notes: NT_PRSTATUS of the crashing thread, NT_PRPSINFO, NT_SIGINFO, NT_AUXV, NT_FILE, its
// NT_PRFPREG and NT_X86_XSTATE; then NT_PRSTATUS, NT_PRFPREG, NT_X86_XSTATE of every other thread.
// Contents: anonymous, writable and written mappings whole, the first page of each mapped ELF file
// (its headers and build-id), nothing of other file-backed text, as the kernel's default filter.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crash/handler/proc_files.h"
#include "crash/handler/traced_process.h"

namespace ostrel::crash {

struct CoreSegment {
    Mapping mapping;
    std::uint64_t contentBytes = 0;  // bytes from the mapping's start written into the dump
};

struct CorePlan {
    std::vector<CoreSegment> segments;
    bool truncated = false;  // contents were left out to keep within the size limit
    std::uint64_t fileSize = 0;
};

struct CoreInput {
    ProcessIdentity identity;
    std::vector<ThreadState> threads;  // the crashing thread first
    siginfo_t siginfo{};
    std::string auxv;
    std::vector<Mapping> mappings;
};

// Decides what goes into the dump. The mapping that holds the crashing thread's stack keeps its
// contents whatever `maxBytes` says; past the limit other contents are left out, other threads'
// stacks last.
CorePlan planCore(const CoreInput& input, const TracedProcess& process, std::uint64_t maxBytes);

// Writes the dump as `name` into the folder `dirFd`; returns the SHA-1 (hex) of its bytes.
// Memory is copied in fixed-size pieces, so the handler's memory does not grow with the dump.
std::string writeCore(int dirFd, const std::string& name, const CoreInput& input,
                      const CorePlan& plan, const TracedProcess& process);

}  // namespace ostrel::crash
