// Reads the module map written beside every dump (names and layout in
// module_map_format.h). The file comes from the crashed machine inside a
// package, so the reader trusts nothing in it: size, depth and counts are bounded, no DTD or
// entity is accepted, and every number must be in its documented form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::formats {

// A real map is a few hundred KiB; a larger file only stops a hostile reader's memory.
inline constexpr std::size_t kMaxModuleMapBytes = 16u << 20;

// A real process maps a few hundred ELF files, each in a handful of mappings; a reader of
// outside files stops past these counts.
struct ModuleMapBounds {
    // (The file itself is refused past kMaxModuleMapBytes, whatever the counts.)
    std::uint64_t maxModules = 4096;
    std::uint64_t maxMappingsPerModule = 256;
};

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

// Raises FormatError (MalformedModuleMap) naming the first thing that does not fit, or
// (ModuleMapTooLarge) when it lists more modules or mappings than `bounds` allow.
ModuleMap parseModuleMap(std::string_view xml, const ModuleMapBounds& bounds = {});

}  // namespace ostrel::formats
