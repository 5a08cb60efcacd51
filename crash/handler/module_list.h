// The ELF files mapped into the crashed process, for the module map.
#pragma once

#include <vector>

#include "crash/handler/proc_files.h"
#include "crash/handler/traced_process.h"
#include "formats/module_map_writer.h"

namespace ostrel::crash {

namespace module_map = formats::module_map;

// Every file-backed mapping whose file starts with an ELF header in memory, grouped by file,
// with the build-id read from the mapped headers (what actually ran, even if the file on disk
// changed since).
std::vector<module_map::Module> mappedModules(const std::vector<Mapping>& mappings,
                                              const TracedProcess& process);

}  // namespace ostrel::crash
