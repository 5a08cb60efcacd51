/*
 * Once a package has verified, finds its single dump and the module map named after it, and reads
 * their thread stacks in a bounded child process. inspectWithStacks runs inspectPack first and
 * lets its InspectError propagate, so no dump or map is read from a package that failed. Without a
 * caller's extraction folder the files are unpacked into a scratch folder that lives only as long
 * as the call, and their extractedTo paths are cleared before returning. A StackError becomes
 * stackError and stackErrorCode in the result instead of an exception, so a verified package is
 * still reported when its stacks cannot be shown.
 */
#include "verify/package_stacks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/module_map_format.h"
#include "platform/system/scratch_folder.h"
#include "verify/bounded_walk.h"
#include "verify/core_reader.h"
#include "verify/inspect_error.h"
#include "verify/module_map.h"
#include "verify/signature.h"
#include "verify/stack_error.h"
#include "verify/stack_walker.h"

namespace ostrel::verify {

namespace {

namespace names = ostrel::formats::module_map;
using formats::kMaxModuleMapBytes;

// Always throws MissingEntry; [[noreturn]] is what lets crashFiles end after its last call without
// a return statement.
[[noreturn]] void missing(const std::string& reason) {
    throw StackError(StackErrorCode::MissingEntry, reason);
}

// Reads at most kMaxModuleMapBytes + 1 bytes, so a map over the bound comes back longer than the
// bound instead of being cut to exactly it. With a bound of 10, a 50-byte file yields 11 bytes and
// a 7-byte file yields 7.
std::string readBounded(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        missing("cannot read " + path);
    std::string text;
    text.resize(kMaxModuleMapBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount is the number of bytes actually read, which trims the buffer for files shorter than
    // the bound.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// The dump and the module map written beside it ("<exe>-<pid>.dmp", "<exe>-<pid>-dllmap.xml").
std::pair<const InspectedFile*, const InspectedFile*> crashFiles(
    const std::vector<InspectedFile>& files) {
    // Exactly one entry may end in the dump suffix: none or several throw MissingEntry.
    std::vector<const InspectedFile*> dumps;
    for (const auto& file : files) {
        if (std::string_view(file.name).ends_with(names::kDumpSuffix))
            dumps.push_back(&file);
    }
    if (dumps.empty())
        missing("the package holds no dump (an entry ending in \"" +
                std::string(names::kDumpSuffix) + "\")");
    if (dumps.size() > 1)
        missing("the package holds " + std::to_string(dumps.size()) +
                " dumps; one report carries one crash");
    const std::string& dumpName = dumps.front()->name;
    // The map name is the dump name with its dump suffix swapped for the map suffix, so with the
    // names in the comment above "app-42.dmp" becomes "app-42-dllmap.xml".
    const std::string mapName =
        dumpName.substr(0, dumpName.size() - std::string(names::kDumpSuffix).size()) +
        names::kModuleMapSuffix;
    for (const auto& file : files) {
        if (file.name == mapName)
            return {dumps.front(), &file};
    }
    missing("the package holds no module map \"" + mapName + "\" for the dump \"" + dumpName +
            "\"");
}

// Runs in the bounded child: everything that reads the dump or the module map.
StackReport readStacksHere(const std::string& dumpPath, const std::string& moduleMapPath,
                           const SymbolSearch& search, const ReaderLimits& limits) {
    // Parses the map first, under the module and mapping bounds in limits, before the dump is
    // opened.
    const ModuleMap map = readModuleMap(readBounded(moduleMapPath), limits);
    const CoreFile core = CoreFile::open(dumpPath);
    const CoreSummary& summary = core.summary();
    // The crash handler may cut a dump at a size limit and says so in the module map; a dump
    // cut anywhere else was damaged on its way.
    if (summary.memoryTruncated && !map.dumpTruncated) {
        throw StackError(StackErrorCode::TruncatedDump, "truncated dump: its segments need " +
                                                            std::to_string(summary.announcedSize) +
                                                            " bytes but the file has " +
                                                            std::to_string(summary.fileSize));
    }
    StackReport report = walkStacks(core, map, search);
    // The signature hashes the frames of the first thread in the report.
    report.signature = crashSignature(report.threads.front());
    return report;
}

}  // namespace

// The child's extra memory is the dump size plus the largest module map; a dump that cannot be
// stat'ed counts as zero bytes here.
StackReport readStacks(const std::string& dumpPath, const std::string& moduleMapPath,
                       const SymbolSearch& search, const ReaderLimits& limits) {
    // The dump is mapped whole; the module map is read into memory.
    struct stat st {};
    const std::uint64_t dumpBytes =
        ::stat(dumpPath.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return runBoundedWalk(limits, dumpBytes + kMaxModuleMapBytes,
                          [&] { return readStacksHere(dumpPath, moduleMapPath, search, limits); });
}

PackageStacks inspectWithStacks(const InspectOptions& options, const SymbolSearch& search) {
    std::optional<sys::ScratchFolder> scratch;
    // A copy, so the caller's options keep an empty extractDir while this call unpacks into
    // scratch.
    InspectOptions unpacking = options;
    if (unpacking.extractDir.empty()) {
        try {
            scratch.emplace("packinspect");
        } catch (const sys::ScratchFolderError& e) {
            throw InspectError(InspectErrorCode::CannotRead, e.what());
        }
        unpacking.extractDir = scratch->path();
    }
    PackageStacks result;
    // Throws InspectError when the package does not verify; nothing past this line runs then.
    result.verified = inspectPack(unpacking);
    try {
        const auto [dump, map] = crashFiles(result.verified.files);
        result.stacks = readStacks(dump->extractedTo, map->extractedTo, search, options.limits);
        result.stacks.dumpName = dump->name;
        result.stacks.moduleMapName = map->name;
    } catch (const StackError& e) {
        result.stackError = e.what();
        result.stackErrorCode = e.code();
    }
    // These paths point into the scratch folder, which ends with this call, so they are cleared
    // rather than returned.
    if (scratch) {
        for (auto& file : result.verified.files)
            file.extractedTo.clear();
    }
    return result;
}

}  // namespace ostrel::verify
