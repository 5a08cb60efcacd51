#include "verify/stack_walker.h"

#include <cxxabi.h>
#include <elfutils/libdwelf.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "platform/text/hex.h"
#include "verify/stack_error.h"

namespace ostrel::verify {

namespace {

// Bounds that stop a looping or hostile stack, far above any real one.
constexpr std::size_t kMaxFrames = 256;

struct DwflEnd {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};
using DwflHandle = std::unique_ptr<Dwfl, DwflEnd>;

struct ElfEnd {
    void operator()(Elf* elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfEnd>;

// Dwfl's callbacks carry no pointer of ours for the whole session, so the search in effect is
// published for the duration of one walk on this thread.
struct Session {
    const SymbolSearch* search = nullptr;
};
thread_local const Session* currentSession = nullptr;

class SessionScope {
  public:
    explicit SessionScope(const Session& session) { currentSession = &session; }
    ~SessionScope() { currentSession = nullptr; }
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;
};

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string buildIdOf(Elf* elf) {
    const void* bits = nullptr;
    const ssize_t length = dwelf_elf_gnu_build_id(elf, &bits);
    return length > 0 ? ostrel::text::hexEncode(bits, static_cast<std::size_t>(length)) : "";
}

std::string moduleBuildId(Dwfl_Module* module) {
    const unsigned char* bits = nullptr;
    GElf_Addr vaddr = 0;
    const int length = dwfl_module_build_id(module, &bits, &vaddr);
    return length > 0 ? ostrel::text::hexEncode(bits, static_cast<std::size_t>(length)) : "";
}

// Opens `path` when it is an ELF file with the wanted build-id; the caller owns fd and handle.
int openMatching(const std::string& path, const std::string& buildId, Elf** elfOut) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ElfHandle elf(elf_begin(fd, ELF_C_READ_MMAP, nullptr));
    if (elf && elf_kind(elf.get()) == ELF_K_ELF && buildIdOf(elf.get()) == buildId) {
        *elfOut = elf.release();
        return fd;
    }
    ::close(fd);
    return -1;
}

std::vector<std::string> searchDirs() {
    std::vector<std::string> dirs;
    if (!currentSession->search->symbolsDir.empty())
        dirs.push_back(currentSession->search->symbolsDir);
    for (const auto& dir : currentSession->search->systemDebugDirs)
        dirs.push_back(dir);
    return dirs;
}

std::string buildIdPath(const std::string& dir, const std::string& buildId, const char* suffix) {
    return dir + "/.build-id/" + buildId.substr(0, 2) + "/" + buildId.substr(2) + suffix;
}

int found(int fd, const std::string& path, char** fileName) {
    *fileName = ::strdup(path.c_str());
    return fd;
}

// A file from the search's last source (a debuginfod client), when it has the build-id.
int fetched(const std::string& buildId, SymbolSearch::Wanted wanted, char** fileName, Elf** elf) {
    if (!currentSession->search->fetch)
        return -1;
    const std::string path = currentSession->search->fetch(buildId, wanted);
    if (path.empty())
        return -1;
    const int fd = openMatching(path, buildId, elf);
    return fd >= 0 ? found(fd, path, fileName) : -1;
}

// The module file: by build-id in every folder, or under its own name in the symbols folder;
// failing both, its separate debug file, which still names functions.
int findElf(Dwfl_Module* module, void**, const char* moduleName, Dwarf_Addr, char** fileName,
            Elf** elf) {
    const std::string buildId = moduleBuildId(module);
    if (buildId.size() < 4)
        return -1;
    const std::vector<std::string> dirs = searchDirs();
    for (const auto& dir : dirs) {
        const std::string path = buildIdPath(dir, buildId, "");
        if (const int fd = openMatching(path, buildId, elf); fd >= 0)
            return found(fd, path, fileName);
    }
    if (!currentSession->search->symbolsDir.empty() && moduleName != nullptr) {
        const std::string path = currentSession->search->symbolsDir + "/" + baseName(moduleName);
        if (const int fd = openMatching(path, buildId, elf); fd >= 0)
            return found(fd, path, fileName);
    }
    for (const auto& dir : dirs) {
        const std::string path = buildIdPath(dir, buildId, ".debug");
        if (const int fd = openMatching(path, buildId, elf); fd >= 0)
            return found(fd, path, fileName);
    }
    if (const int fd = fetched(buildId, SymbolSearch::Wanted::Executable, fileName, elf); fd >= 0)
        return fd;
    return fetched(buildId, SymbolSearch::Wanted::DebugInfo, fileName, elf);
}

int findDebuginfo(Dwfl_Module* module, void**, const char*, Dwarf_Addr, const char*, const char*,
                  GElf_Word, char** debuginfoFileName) {
    const std::string buildId = moduleBuildId(module);
    if (buildId.size() < 4)
        return -1;
    for (const auto& dir : searchDirs()) {
        const std::string path = buildIdPath(dir, buildId, ".debug");
        Elf* elf = nullptr;
        const int fd = openMatching(path, buildId, &elf);
        if (fd >= 0) {
            // Dwfl opens its own handle on the descriptor.
            elf_end(elf);
            return found(fd, path, debuginfoFileName);
        }
    }
    Elf* elf = nullptr;
    const int fd = fetched(buildId, SymbolSearch::Wanted::DebugInfo, debuginfoFileName, &elf);
    if (fd >= 0)
        elf_end(elf);
    return fd;
}

const Dwfl_Callbacks kCallbacks = {
    .find_elf = findElf,
    .find_debuginfo = findDebuginfo,
    .section_address = nullptr,
    .debuginfo_path = nullptr,
};

[[noreturn]] void unwindFailure(const std::string& what) {
    throw StackError(StackErrorCode::Unwind, what + ": " + dwfl_errmsg(-1));
}

[[noreturn]] void mismatch(const std::string& reason) {
    throw StackError(StackErrorCode::Mismatch,
                     "the module map does not belong to the dump: " + reason);
}

std::vector<unsigned char> buildIdBytes(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(ostrel::text::hexDigitValue(hex[i]) << 4 |
                                                   ostrel::text::hexDigitValue(hex[i + 1])));
    }
    return bytes;
}

// The modules come from the module map, never from the dump's own file list: elfutils would
// open the files that list names, and those are files of the crashed machine. The dump still
// has the say on build-ids: where it holds a module's headers, the map must agree with them.
// Returns elfutils' module for each of the map's (null for one without mappings).
std::vector<Dwfl_Module*> reportModules(Dwfl* dwfl, const CoreFile& core, const ModuleMap& map) {
    std::vector<Dwfl_Module*> reportedModules;
    dwfl_report_begin(dwfl);
    for (const MappedModule& module : map.modules) {
        reportedModules.push_back(nullptr);
        if (module.mappings.empty())
            continue;
        std::uint64_t low = module.mappings.front().start;
        std::uint64_t high = module.mappings.front().end;
        for (const MappedRange& range : module.mappings) {
            low = std::min(low, range.start);
            high = std::max(high, range.end);
        }
        const std::string inDump = core.buildIdAt(low);
        if (!inDump.empty() && !module.buildId.empty() && inDump != module.buildId)
            mismatch(baseName(module.path) + " has build-id " + module.buildId +
                     " in the module map but " + inDump + " in the dump");
        Dwfl_Module* reported = dwfl_report_module(dwfl, module.path.c_str(), low, high);
        const std::vector<unsigned char> id =
            buildIdBytes(inDump.empty() ? module.buildId : inDump);
        if (reported != nullptr && !id.empty())
            dwfl_module_report_build_id(reported, id.data(), id.size(), 0);
        reportedModules.back() = reported;
    }
    if (dwfl_report_end(dwfl, nullptr, nullptr) != 0)
        unwindFailure("the module map's modules cannot be used");
    return reportedModules;
}

std::string demangled(const char* name) {
    int status = -1;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// The source line of `lookup`, where the module's symbols have a line table.
void describeSource(Dwfl_Module* module, Dwarf_Addr lookup, StackFrame& frame) {
    Dwfl_Line* line = dwfl_module_getsrc(module, lookup);
    int lineNumber = 0;
    const char* file = line != nullptr
                           ? dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)
                           : nullptr;
    if (file != nullptr && lineNumber > 0) {
        frame.sourceFile = file;
        frame.sourceLine = static_cast<unsigned>(lineNumber);
    }
}

StackFrame describeFrame(Dwfl* dwfl, Dwarf_Addr pc, bool activation, unsigned number,
                         std::set<Dwfl_Module*>& used) {
    StackFrame frame;
    frame.number = number;
    frame.address = pc;
    // A return address points after the call; the call itself belongs to the caller's function.
    const Dwarf_Addr lookup = activation || pc == 0 ? pc : pc - 1;
    Dwfl_Module* module = dwfl_addrmodule(dwfl, lookup);
    if (module == nullptr)
        return frame;
    used.insert(module);
    Dwarf_Addr low = 0;
    const char* name =
        dwfl_module_info(module, nullptr, &low, nullptr, nullptr, nullptr, nullptr, nullptr);
    frame.module = baseName(name != nullptr ? name : "");
    frame.moduleOffset = pc - low;
    GElf_Off offset = 0;
    GElf_Sym symbol;
    const char* function =
        dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
    if (function != nullptr && *function != '\0') {
        frame.function = demangled(function);
        frame.functionOffset = offset + (pc - lookup);
    }
    describeSource(module, lookup, frame);
    return frame;
}

struct ThreadWalk {
    Dwfl* dwfl;
    std::set<Dwfl_Module*>* used;
    ThreadStack stack;
    bool previousWasTrampoline = false;
};

int onFrame(Dwfl_Frame* state, void* arg) {
    auto* walk = static_cast<ThreadWalk*>(arg);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(state, &pc, &activation))
        return DWARF_CB_ABORT;
    const auto number = static_cast<unsigned>(walk->stack.frames.size());
    StackFrame frame = describeFrame(walk->dwfl, pc, activation, number, *walk->used);
    // A return address outside every module is a guess of the frame-pointer fallback (used
    // where a module's unwind tables are missing) gone astray, not a caller.
    if (number > 0 && frame.module.empty())
        return DWARF_CB_ABORT;
    // Past the first frame, elfutils reports an exact pc only for the signal trampoline and for
    // the frame the signal interrupted; the first of the two is the trampoline.
    frame.signalTrampoline = number > 0 && activation && !walk->previousWasTrampoline;
    walk->previousWasTrampoline = frame.signalTrampoline;
    walk->stack.frames.push_back(std::move(frame));
    return walk->stack.frames.size() < kMaxFrames ? DWARF_CB_OK : DWARF_CB_ABORT;
}

std::vector<ThreadStack> walkThreads(Dwfl* dwfl, std::set<Dwfl_Module*>& used) {
    struct Context {
        Dwfl* dwfl;
        std::set<Dwfl_Module*>* used;
        std::vector<ThreadStack> threads;
    } context{dwfl, &used, {}};
    const int status = dwfl_getthreads(
        dwfl,
        [](Dwfl_Thread* thread, void* arg) -> int {
            auto* c = static_cast<Context*>(arg);
            ThreadWalk walk{c->dwfl, c->used, {}, false};
            walk.stack.tid = dwfl_thread_tid(thread);
            // Unwinding ends with an error at the outermost frame; only an empty stack says
            // something went wrong.
            if (dwfl_thread_getframes(thread, onFrame, &walk) != 0 && walk.stack.frames.empty())
                walk.stack.unwindError = dwfl_errmsg(-1);
            c->threads.push_back(std::move(walk.stack));
            return DWARF_CB_OK;
        },
        &context);
    if (status != 0 && context.threads.empty())
        unwindFailure("the dump's threads cannot be read");
    return std::move(context.threads);
}

std::string codeName(int number, int code) {
    struct Name {
        int number;
        int code;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
        {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
        {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
        {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
        {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
        {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
        {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},    {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
        {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
    };
    for (const auto& n : kNames) {
        if (n.number == number && n.code == code)
            return n.name;
    }
    static constexpr std::array<std::pair<int, const char*>, 5> kSenders = {{
        {SI_USER, "SI_USER"},
        {SI_KERNEL, "SI_KERNEL"},
        {SI_QUEUE, "SI_QUEUE"},
        {SI_TKILL, "SI_TKILL"},
        {SI_TIMER, "SI_TIMER"},
    }};
    for (const auto& [value, name] : kSenders) {
        if (value == code)
            return name;
    }
    return "";
}

CrashSignal crashSignal(const CoreThread* thread, const MapSignal& fromMap) {
    CrashSignal signal;
    if (thread != nullptr && thread->signal) {
        signal.number = thread->signal->number;
        signal.code = thread->signal->code;
        if (signal.code > 0 && signal.code != SI_KERNEL)
            signal.address = thread->signal->address;
    } else {
        signal.number = fromMap.number;
        signal.code = fromMap.code;
        if (signal.code > 0 && signal.code != SI_KERNEL)
            signal.address = fromMap.address;
    }
    const char* abbrev = sigabbrev_np(signal.number);
    signal.name = abbrev != nullptr ? std::string("SIG") + abbrev
                  : signal.number == fromMap.number && !fromMap.name.empty()
                      ? fromMap.name
                      : "signal " + std::to_string(signal.number);
    signal.codeName = codeName(signal.number, signal.code);
    return signal;
}

// A separate debug file, or a module file that kept its symbol table (not a stripped one, whose
// dynamic symbols name only its exported functions).
bool hasSymbolFile(Dwfl_Module* module) {
    const char* mainFile = nullptr;
    const char* debugFile = nullptr;
    dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, &mainFile, &debugFile);
    if (debugFile != nullptr)
        return true;
    GElf_Addr bias = 0;
    Elf* elf = mainFile != nullptr ? dwfl_module_getelf(module, &bias) : nullptr;
    for (Elf_Scn* section = elf != nullptr ? elf_nextscn(elf, nullptr) : nullptr;
         section != nullptr; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) != nullptr && header.sh_type == SHT_SYMTAB)
            return true;
    }
    return false;
}

// Whether a symbol file was found for each module a frame lies in. elfutils looks a module's
// files up only when a frame needs them, so the others were not searched (a server would
// otherwise ask its debuginfod servers for every library of every report).
std::vector<ModuleSymbols> symbolLookups(const ModuleMap& map,
                                         const std::vector<Dwfl_Module*>& modules,
                                         const std::set<Dwfl_Module*>& used) {
    std::vector<ModuleSymbols> lookups;
    for (std::size_t i = 0; i < map.modules.size(); ++i) {
        ModuleSymbols lookup{map.modules[i].path, map.modules[i].buildId, SymbolLookup::Unused};
        Dwfl_Module* module = modules[i];
        if (module != nullptr && used.count(module) != 0) {
            lookup.symbols = hasSymbolFile(module) ? SymbolLookup::Found : SymbolLookup::Missing;
        }
        lookups.push_back(std::move(lookup));
    }
    return lookups;
}

}  // namespace

StackReport walkStacks(const CoreFile& core, const ModuleMap& map, const SymbolSearch& search) {
    const CoreSummary& summary = core.summary();
    const std::int64_t crashedTid = map.signal->thread;
    if (map.pid != 0 && summary.pid != 0 && map.pid != summary.pid)
        mismatch("it is for process " + std::to_string(map.pid) + ", the dump of process " +
                 std::to_string(summary.pid));
    const auto crashed = std::find_if(summary.threads.begin(), summary.threads.end(),
                                      [&](const CoreThread& t) { return t.tid == crashedTid; });
    if (crashed == summary.threads.end())
        mismatch("its crashing thread " + std::to_string(crashedTid) + " is not in the dump");

    const Session session{&search};
    SessionScope scope(session);
    DwflHandle dwfl(dwfl_begin(&kCallbacks));
    if (!dwfl)
        unwindFailure("elfutils cannot start");
    const std::vector<Dwfl_Module*> modules = reportModules(dwfl.get(), core, map);
    if (dwfl_core_file_attach(dwfl.get(), core.elf()) < 0)
        unwindFailure("the dump's threads cannot be read");

    StackReport report;
    report.dumpTruncated = summary.memoryTruncated;
    report.signal = crashSignal(&*crashed, *map.signal);
    std::set<Dwfl_Module*> used;
    report.threads = walkThreads(dwfl.get(), used);
    report.modules = symbolLookups(map, modules, used);
    std::stable_partition(report.threads.begin(), report.threads.end(),
                          [&](const ThreadStack& t) { return t.tid == crashedTid; });
    if (!report.threads.empty() && report.threads.front().tid == crashedTid)
        report.threads.front().crashed = true;
    return report;
}

}  // namespace ostrel::verify
