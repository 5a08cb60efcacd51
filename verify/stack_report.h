// What packinspect --stack shows: every thread's frames (the crashing thread first), the signal
// that ended the process and the crash signature.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::verify {

struct StackFrame {
    unsigned number = 0;
    std::uint64_t address =
        0;               // the pc: exact in frame 0 and after a signal, else a return address
    std::string module;  // base name; empty when no module covers the address
    std::uint64_t moduleOffset = 0;  // from the module's load address
    std::string function;            // empty when no symbols were found
    std::uint64_t functionOffset = 0;
    bool signalTrampoline = false;  // the kernel's return path out of a signal handler
    std::string sourceFile = {};    // empty when the symbols hold no line table for the pc
    unsigned sourceLine = 0;
};

struct ThreadStack {
    std::int64_t tid = 0;
    bool crashed = false;
    std::vector<StackFrame> frames;
    std::string unwindError;  // why no frame could be found, when none was
};

struct CrashSignal {
    int number = 0;
    std::string name;  // "SIGSEGV"
    int code = 0;
    std::string codeName;                  // "SEGV_MAPERR"; empty when unknown
    std::optional<std::uint64_t> address;  // only for faults the kernel raised
};

enum class SymbolLookup : unsigned char {
    Found,    // a symbol file names the module's functions
    Missing,  // a frame lies in the module, but no symbol file was found for it
    Unused,   // no frame lies in the module, so its symbols were not looked for
};

struct ModuleSymbols {
    std::string path;  // as the module map names it
    std::string buildId;
    SymbolLookup symbols = SymbolLookup::Unused;
};

struct StackReport {
    std::string dumpName;
    std::string moduleMapName;
    CrashSignal signal;
    std::vector<ThreadStack> threads;    // the crashing thread first
    std::vector<ModuleSymbols> modules;  // the module map's, in its order
    bool dumpTruncated = false;          // memory missing from the dump: stacks may be cut short
    std::string signature;
};

struct SymbolSearch {
    std::string symbolsDir;  // --symbols; empty when not given
    // Searched after symbolsDir, by build-id only.
    std::vector<std::string> systemDebugDirs = {"/usr/lib/debug"};
    // Asked last, for what no folder holds (a report server's debuginfod client): the path of a
    // local file with the build-id, or "" when the source has none. Called inside the walk's
    // bounded child process only.
    enum class Wanted { Executable, DebugInfo };
    std::function<std::string(const std::string& buildId, Wanted wanted)> fetch;
};

}  // namespace ostrel::verify
