// Unwinds every thread of a dump with elfutils and names the frames from symbol files found by
// build-id, never from the paths recorded in the dump (they name files of the crashed machine).
#pragma once

#include "verify/core_reader.h"
#include "verify/module_map.h"
#include "verify/stack_report.h"

namespace ostrel::verify {

// Raises StackError when the module map does not belong to the dump or elfutils cannot read it.
// The result has no signature yet.
StackReport walkStacks(const CoreFile& core, const ModuleMap& map, const SymbolSearch& search);

}  // namespace ostrel::verify
