// Writes the module map (format and names: module_map_format.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::formats::module_map {

struct MappingRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    std::string perms;  // as /proc/PID/maps shows them, e.g. "r-xp"
};

struct Module {
    std::string path;
    std::string buildId;  // lower-case hex, empty when the file has none
    std::vector<MappingRange> mappings;
};

struct CrashedProcess {
    long pid = 0;
    unsigned uid = 0;
    std::string executable;
    std::vector<std::string> arguments;
    std::string timeUtc;  // ISO 8601, "2026-12-16T15:04:05Z"
    std::string kernelRelease;
};

struct CrashSignal {
    int number = 0;
    std::string name;  // "SIGSEGV"
    int code = 0;
    std::uint64_t address = 0;
    long thread = 0;
};

struct ModuleMap {
    CrashedProcess process;
    CrashSignal signal;
    std::string dumpFile;  // the dump's file name, without folder
    bool truncated = false;
    std::vector<Module> modules;  // any order; written in ascending order of first mapping
};

// The whole document, UTF-8.
std::string moduleMapXml(const ModuleMap& map);

}  // namespace ostrel::formats::module_map
