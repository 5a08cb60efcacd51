// The bounds that packinspect's readers apply to what arrives from outside: a package, its
// module map and the stack walk over its dump. Every PACK file is hostile until verified, and
// even a verified one comes from a machine that may be compromised, so each reader stops at one
// of these bounds with a clear reason instead of running for minutes or writing gigabytes.
// A value the caller owns (packinspect's command line, a server's settings), never a global.
#pragma once

#include <cstdint>

#include "formats/dump_size.h"
#include "formats/module_map_reader.h"

namespace ostrel::verify {

// The largest dump the crash handler writes with its default "max_dump_mb"; the package bounds
// leave room for twice that (a raised setting, the notes and headers around the memory).
inline constexpr std::uint64_t kLargestDefaultDump = formats::kDefaultMaxDumpBytes;

struct ReaderLimits {
    // Package (zip) entries, counted as inflated: one entry, and all of them together.
    std::uint64_t maxEntryBytes = 2 * kLargestDefaultDump;
    std::uint64_t maxTotalBytes = 2 * kLargestDefaultDump + (256ull << 20);
    // Inflated bytes per compressed byte. Deflate itself stops near 1032; a real dump, even one
    // of mostly untouched memory, stays far below this bound.
    std::uint64_t maxRatio = 512;
    // Entries this small are never refused for their ratio: a short text of one repeated byte
    // compresses better than any dump, and costs nothing to inflate.
    static constexpr std::uint64_t kRatioExempt = 1u << 20;

    // Module map (defaults and reasons in formats/module_map_reader.h).
    std::uint64_t maxModules = formats::ModuleMapBounds{}.maxModules;
    std::uint64_t maxMappingsPerModule = formats::ModuleMapBounds{}.maxMappingsPerModule;

    // The stack walk runs in a child process with these bounds. Its address space may grow by
    // the dump (mapped whole) and by this much more: symbol files are mapped too.
    std::uint64_t walkCpuSeconds = 60;
    std::uint64_t walkMemoryBytes = 4ull << 30;
    // A walk blocked without using CPU (a symbol folder that holds a FIFO) ends by wall clock.
    std::uint64_t walkWallSeconds = 180;
};

}  // namespace ostrel::verify
