// The module map of a package, read within the operator's bounds; its failures are the stack
// failures of the package (the map and the dump are read together).
#pragma once

#include <string_view>

#include "formats/module_map_reader.h"
#include "verify/reader_limits.h"

namespace ostrel::verify {

using formats::MappedModule;
using formats::MappedRange;
using formats::MapSignal;
using formats::ModuleMap;

// Raises StackError: MalformedModuleMap, or TooLarge past limits.maxModules or
// limits.maxMappingsPerModule.
ModuleMap readModuleMap(std::string_view xml, const ReaderLimits& limits = {});

}  // namespace ostrel::verify
