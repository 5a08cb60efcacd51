// Unwinds every thread of a dump with elfutils and names the frames from symbol files found by
// build-id, never from the paths recorded in the dump (they name files of the crashed machine).
#pragma once

#include "tools/packinspect/stack/core_reader.h"
#include "tools/packinspect/stack/module_map_reader.h"
#include "tools/packinspect/stack/stack_report.h"

namespace faultpost::packinspect {

// Raises StackError when the module map does not belong to the dump or elfutils cannot read it.
// The result has no signature yet.
StackReport walkStacks(const CoreFile& core, const ModuleMap& map, const SymbolSearch& search);

}  // namespace faultpost::packinspect
