// Runs a stack walk in a child process under a CPU-time, address-space and wall-clock bound.
// elfutils walks memory that a crashed (maybe hostile) machine wrote: a walk that loops, blocks,
// exhausts memory or crashes ends the child only, and the caller (a report server that reads
// every upload) gets a StackError and lives on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "verify/reader_limits.h"
#include "verify/stack_report.h"

namespace ostrel::verify {

// Calls `walk` in a child process and returns its report. `mappedBytes` is what the walk maps
// besides its working memory (the dump): the child's address space may grow by that and by
// limits.walkMemoryBytes. A StackError raised by `walk` reaches the caller with its code and
// text; a walk that runs out of a bound raises WalkExhausted, one that ends any other way
// without a result WalkFailed.
StackReport runBoundedWalk(const ReaderLimits& limits, std::uint64_t mappedBytes,
                           const std::function<StackReport()>& walk);

// The same bounds for any other reader of what a package holds: runs `work` in a child process
// and returns the bytes it produced. `task` names the work in the reasons ("the stack walk").
std::string runBoundedTask(const std::string& task, const ReaderLimits& limits,
                           std::uint64_t mappedBytes, const std::function<std::string()>& work);

}  // namespace ostrel::verify
