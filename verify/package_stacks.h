// The report server's second step: once a package verifies, show what crashed in it.
#pragma once

#include <string>

#include "verify/pack_inspector.h"
#include "verify/reader_limits.h"
#include "verify/stack_error.h"
#include "verify/stack_report.h"

namespace ostrel::verify {

struct PackageStacks {
    InspectResult verified;
    StackReport stacks;      // valid when error is empty
    std::string stackError;  // why the stacks of a verified package cannot be shown
    StackErrorCode stackErrorCode = StackErrorCode::Unwind;  // its kind, when stackError is set
};

// The stacks of a dump and its module map, both already on disk, read in a child process under
// the walk bounds of `limits`; raises StackError.
StackReport readStacks(const std::string& dumpPath, const std::string& moduleMapPath,
                       const SymbolSearch& search, const ReaderLimits& limits = {});

// Verifies the package first (InspectError when it does not verify; nothing of it is read
// before), then reads the stacks of its dump. Without an extraction folder the files are
// unpacked into a private scratch folder that is removed again. The bounds are options.limits.
PackageStacks inspectWithStacks(const InspectOptions& options, const SymbolSearch& search);

}  // namespace ostrel::verify
