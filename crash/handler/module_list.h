// The ELF files mapped into the crashed process, for the module map.
#pragma once

#include <vector>

#include "crash/handler/process_snapshot.h"
#include "formats/module_map_writer.h"

namespace ostrel::crash {

namespace module_map = formats::module_map;

// Every file-backed mapping whose file starts with an ELF header in memory, grouped by file in
// the order the files first appear, with the build-id read from the mapped headers.
std::vector<module_map::Module> mappedModules(const std::vector<Mapping>& mappings);

}  // namespace ostrel::crash
