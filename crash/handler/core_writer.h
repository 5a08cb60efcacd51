// The dump: an ELF core file laid out as the kernel writes one, so gdb and elfutils read it.
//
//   ELF header | program headers: PT_NOTE, then one PT_LOAD per readable mapping | notes |
//   page-aligned contents of the PT_LOADs that carry any
//
// Notes: NT_PRSTATUS of the crashing thread, NT_PRPSINFO, NT_SIGINFO, NT_AUXV, NT_FILE, its
// NT_PRFPREG and NT_X86_XSTATE; then NT_PRSTATUS, NT_PRFPREG, NT_X86_XSTATE of every other thread.
// Contents: anonymous, writable and written mappings whole, the first page of each mapped ELF file
// (its headers and build-id), nothing of other file-backed text, as the kernel's default filter.
// A mapping larger than the stack window around the crashing thread's stack pointer is split in
// up to three PT_LOADs, so the size limit can keep the window and leave out the rest.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crash/handler/process_snapshot.h"

namespace ostrel::crash {

struct CoreSegment {
    Mapping mapping;                 // a mapping, or the part of one this segment covers
    std::uint64_t contentBytes = 0;  // bytes from the segment's start written into the dump
};

struct CorePlan {
    std::vector<CoreSegment> segments;  // in address order
    // The segment at the crashing thread's stack pointer, whose contents are always written.
    std::optional<std::size_t> crashStack;
    bool truncated = false;  // contents were left out to keep within the size limit
    std::uint64_t fileSize = 0;
};

// Decides what goes into the dump. Of the mapping that holds the crashing thread's stack pointer
// a window from just below the stack pointer upwards (at most the stack limit, and at most what
// `maxBytes` leaves after the headers) is always kept and counted; past the limit other contents
// are left out, other threads' stacks last.
CorePlan planCore(const ProcessSnapshot& snapshot, std::uint64_t maxBytes);

enum class CopyEnd { Complete, CutAtDeadline };

struct WrittenCore {
    std::string sha1;  // hex, of the bytes of the file
    CopyEnd end = CopyEnd::Complete;
};

// Writes the dump as `name` into the folder `dirFd`. Memory is copied in fixed-size pieces, so
// the handler's memory does not grow with the dump. Copying stops at `deadline`: what readers
// need most (the crashing thread's stack, the modules' headers, the vDSO; read first) is still
// written, the rest of the contents as zeros, so the file keeps its layout. `release` is called
// once the process's memory is no longer needed.
WrittenCore writeCore(int dirFd, const std::string& name, const ProcessSnapshot& snapshot,
                      const CorePlan& plan, const MemorySource& memory,
                      std::chrono::steady_clock::time_point deadline,
                      const std::function<void()>& release);

}  // namespace ostrel::crash
