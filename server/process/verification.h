// The one place where the report server names the verification and stack code it shares with
// packinspect (the verification library): the bounds it reads with, and the two calls processReport makes. Only
// verification.cpp includes more of that code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "verify/reader_limits.h"

namespace ostrel::server {

using ReaderLimits = ostrel::verify::ReaderLimits;

struct ProcessRequest;
struct ProcessResult;

// Verifies and unpacks the PACK file, then reads its stacks (in a bounded child process of its
// own). Every failure is in the result.
ProcessResult verifyAndWalk(const ProcessRequest& request);

// Runs `work` in a child process under the walk bounds of `limits` (its address space may grow
// by `mappedBytes` more) and returns the bytes it produced; `task` names it in the reasons.
// Raises ProcessError (ProcessErrorCode::Unfinished) when the child ends without a result.
std::string runBounded(const std::string& task, const ReaderLimits& limits,
                       std::uint64_t mappedBytes, const std::function<std::string()>& work);

}  // namespace ostrel::server
