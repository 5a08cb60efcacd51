// Reads the module map written beside every dump (names and layout in
// crash/module_map/module_map_format.h). The file comes from the crashed machine inside a
// package, so the reader trusts nothing in it: size, depth and counts are bounded, no DTD or
// entity is accepted, and every number must be in its documented form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/packinspect/reader_limits.h"

namespace faultpost::packinspect {

struct MappedRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    std::string perms;
};

struct MappedModule {
    std::string path;
    std::string buildId;  // lower-case hex, empty when the file has none
    std::vector<MappedRange> mappings;
    std::uint64_t base() const { return mappings.empty() ? 0 : mappings.front().start; }
};

struct MapSignal {
    int number = 0;
    std::string name;
    int code = 0;
    std::uint64_t address = 0;
    std::int64_t thread = 0;
};

struct ModuleMap {
    std::int64_t pid = 0;
    std::string executable;
    std::optional<MapSignal> signal;
    std::string dumpFile;
    bool dumpTruncated = false;
    std::vector<MappedModule> modules;  // in ascending order of their first mapping
};

// Raises StackError (MalformedModuleMap) naming the first thing that does not fit, or
// (TooLarge) when it lists more modules or mappings than `limits` allow.
ModuleMap parseModuleMap(std::string_view xml, const ReaderLimits& limits = {});

}  // namespace faultpost::packinspect
