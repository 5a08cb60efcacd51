// packinspect's stacks and crash signatures, on real dumps: a sample process crashed under gdb,
// its core written by gdb, symbols split off with objcopy, and gdb's own backtrace to compare.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "tests/packinspect/pack_fixture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "verify/bounded_walk.h"
#include "verify/module_map.h"
#include "verify/package_stacks.h"
#include "verify/signature.h"
#include "verify/stack_error.h"

using namespace ostrel::verify;
using fptest::readFile;
using fptest::shellQuote;
using fptest::writeFile;

namespace {

namespace fs = std::filesystem;

using Crash = packtest::CapturedCrash;

// The sample's crashes and symbol folders, made once for the whole program (gdb is slow).
class Crashes {
  public:
    // A function-local static is built on the first call and shared by every test, so gdb runs
    // only once per program. If the constructor throws because a shell step failed, nothing is
    // stored and the next call tries again.
    static const Crashes& get() {
        static const Crashes crashes;
        return crashes;
    }

    // This is the sample built with symbols, taken from the STACK_SAMPLE macro. The stripped copy
    // keeps its file name, so both builds show up as the module kSample.
    std::string unstripped = STACK_SAMPLE;
    std::string stripped;
    std::string buildId;
    // Both segv crashes come from the sample's null store, because sink starts at 0 and is cast to
    // the target pointer.
    Crash segv;          // the unstripped build
    Crash segvStripped;  // the stripped build, a second crash at the same place
    Crash fpe;
    // This folder also gets libc by build-id once the segv crash has shown which libc the process
    // loaded.
    std::string fullSymbols;   // the unstripped module by build-id
    std::string splitSymbols;  // the stripped module by name and objcopy's debug file by build-id
    std::string noSymbols;
    // Every path above lives under this folder. It is used only in the constructor body, which
    // runs after all members are initialized, so its place after the path members does no harm.
    fptest::TempDir dir;

  private:
    // The order matters. The build-id comes first because every symbol path is named by it. The
    // first segv capture comes before the libc copy because only its module map names libc's path
    // and build-id.
    Crashes() {
        // readelf -n prints the notes, and the regex keeps the hex digits after "Build ID: ".
        const std::string notes = fptest::runOutput("readelf -n " + shellQuote(unstripped));
        std::smatch found;
        if (std::regex_search(notes, found, std::regex("Build ID: ([0-9a-f]+)")))
            buildId = found[1];
        // This is the build-id layout: the first two hex digits name a folder and the rest name
        // the file. For example, "ab12cd…" becomes "/.build-id/ab/12cd…".
        const std::string byId = "/.build-id/" + buildId.substr(0, 2) + "/" + buildId.substr(2);
        fullSymbols = dir.file("full");
        splitSymbols = dir.file("split");
        noSymbols = dir.file("none");
        // "/.build-id/" is 11 characters, so the first 13 characters of byId are the folder
        // "/.build-id/ab". It must exist before copy_file can write into it.
        fs::create_directories(fullSymbols + byId.substr(0, 13));
        fs::create_directories(splitSymbols + byId.substr(0, 13));
        fs::create_directories(noSymbols);
        // The stripped build gets a folder of its own so it can keep exactly the unstripped file's
        // name.
        fs::create_directories(dir.file("stripped"));
        stripped = dir.file("stripped/" + fs::path(unstripped).filename().string());
        // The full folder holds the whole unstripped executable under its build-id path, with both
        // code and symbols in one file.
        fs::copy_file(unstripped, fullSymbols + byId);
        // --only-keep-debug writes just the debug sections. The result is stored under the
        // build-id path with a ".debug" suffix, beside the stripped module.
        shell("objcopy --only-keep-debug " + shellQuote(unstripped) + " " +
              shellQuote(splitSymbols + byId + ".debug"));
        // --strip-all removes the symbol tables, so the stripped crash can only be named through
        // the split folder or the full folder.
        shell("objcopy --strip-all " + shellQuote(unstripped) + " " + shellQuote(stripped));
        // The split folder holds the stripped executable by its plain file name, so a lookup there
        // finds the code by name and the names through the build-id debug file.
        fs::copy_file(stripped, splitSymbols + "/" + fs::path(stripped).filename().string());
        segv = capture(unstripped, "segv");
        // A report server keeps the system libraries of the machines it serves, by build-id
        // like its own modules: unwinding through them needs their unwind tables.
        for (const auto& module : readModuleMap(readFile(segv.moduleMap)).modules) {
            // Only libc entries that carry a build-id are copied. Any other module, or a libc
            // without a build-id, is skipped, because the copy path is derived from the id.
            if (module.path.find("/libc.so") == std::string::npos || module.buildId.empty())
                continue;
            const std::string id = module.buildId;
            fs::create_directories(fullSymbols + "/.build-id/" + id.substr(0, 2));
            fs::copy_file(module.path,
                          fullSymbols + "/.build-id/" + id.substr(0, 2) + "/" + id.substr(2));
        }
        // The stripped build crashes a second time at the same place. Its module offsets and
        // signature are then compared with the first crash.
        segvStripped = capture(stripped, "segv");
        fpe = capture(unstripped, "fpe");
    }

    // Any nonzero exit throws. The Crashes constructor then fails, and so does every test that
    // calls get().
    static void shell(const std::string& command) {
        if (fptest::run(command) != 0)
            throw std::runtime_error("failed: " + command);
    }

    // Each capture gets a fresh folder, named by the mode and a running count. The calls made in
    // the constructor produce "segv0", "segv1" and "fpe2".
    Crash capture(const std::string& program, const std::string& mode) {
        return packtest::captureCrash(CAPTURE_CRASH, dir.file(mode + std::to_string(captures_++)),
                                      program, mode);
    }

    int captures_ = 0;
};

// Only the symbols folder is set in the search. Passing an empty string, as failureOf does, reads
// the dump with no symbols folder given.
StackReport stacksOf(const Crash& crash, const std::string& symbols) {
    SymbolSearch search;
    search.symbolsDir = symbols;
    return readStacks(crash.dump, crash.moduleMap, search);
}

// This is the module name expected for the sample's frames. It is the file name shared by the
// unstripped and stripped builds.
const std::string kSample = "stack_sample";

// The crashing thread's frames in the sample, as function names, up to main (where gdb's
// backtrace ends).
std::vector<std::string> sampleFunctions(const StackReport& report) {
    // At least one thread is required, since front() has none to fall back on. Frames in other
    // modules, such as libc, and frames without a function name are dropped. The loop stops after
    // main, so the start-up frames below main are never compared with gdb.
    std::vector<std::string> names;
    for (const auto& frame : report.threads.front().frames) {
        if (frame.module == kSample && !frame.function.empty())
            names.push_back(frame.function);
        if (frame.function == "main")
            break;
    }
    return names;
}

// gdb's backtrace of the dump, frames with source lines (the sample's) as function names.
std::vector<std::string> gdbFunctions(const Crash& crash, const std::string& executable) {
    // -nx ignores any gdb init file, so the backtrace format does not depend on the machine. gdb's
    // stderr is thrown away so that only the frame lines are parsed.
    const std::string bt = fptest::runOutput("gdb -batch -nx -ex bt " + shellQuote(executable) +
                                             " " + shellQuote(crash.dump) + " 2>/dev/null");
    std::vector<std::string> names;
    // A matching line looks like "#1  0x… in level2 (mode=…) at …". The name is captured only when
    // " at " follows, so frames without source lines drop out. The "0x… in " part is optional
    // because gdb can leave out the address on the top frame.
    const std::regex frame(R"(^#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) \(.*\) at )");
    std::istringstream lines(bt);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (!std::regex_search(line, found, frame))
            continue;
        // gdb shows the top frame once when it loads the dump, then the backtrace.
        if (line.rfind("#0 ", 0) == 0)
            names.clear();
        names.push_back(found[1]);
    }
    return names;
}

// When reading succeeds, Unwind and "(stacks read)" come back. No damaged-dump case expects that
// code or reason, so such a case fails and the message says the stacks were read.
StackErrorCode failureOf(const Crash& crash, std::string& reason) {
    try {
        stacksOf(crash, {});
    } catch (const StackError& e) {
        reason = e.what();
        return e.code();
    }
    reason = "(stacks read)";
    return StackErrorCode::Unwind;
}

}  // namespace

// Only the full symbol folder is used here, so every sample frame should be named, with libc
// unwound through the copied libc.
TEST(Stacks, CrashingThreadFirstWithItsSignalAndGdbsFunctions) {
    const Crashes& crashes = Crashes::get();
    struct Case {
        const Crash* crash;
        const char* signal;
        const char* code;
        bool addressIsPc;
        std::vector<std::string> functions;
    } cases[] = {
        {&crashes.segv,
         "SIGSEGV",
         "SEGV_MAPERR",
         false,
         {"crash_segv", "level2", "level1", "main"}},
        {&crashes.fpe, "SIGFPE", "FPE_INTDIV", true, {"crash_fpe", "level2", "level1", "main"}},
    };
    for (const auto& c : cases) {
        const StackReport report = stacksOf(*c.crash, crashes.fullSymbols);
        // The two threads are the sample's main thread, which crashes, and the idle thread started
        // before the crash.
        ASSERT_EQ(report.threads.size(), 2u) << c.signal;
        EXPECT_TRUE(report.threads[0].crashed);
        EXPECT_FALSE(report.threads[1].crashed);
        EXPECT_EQ(report.signal.name, c.signal);
        EXPECT_EQ(report.signal.codeName, c.code);
        ASSERT_TRUE(report.signal.address.has_value());
        const StackFrame& top = report.threads[0].frames.at(0);
        // For SIGSEGV the reported address is the null pointer the sample stored through. For
        // SIGFPE it is the faulting instruction, which is the top frame's address.
        EXPECT_EQ(*report.signal.address, c.addressIsPc ? top.address : 0u) << c.signal;
        EXPECT_EQ(top.module, kSample);
        EXPECT_EQ(sampleFunctions(report), c.functions) << c.signal;
        // gdb reads the same dump with the unstripped executable, so both lists must agree frame
        // for frame down to main.
        EXPECT_EQ(sampleFunctions(report), gdbFunctions(*c.crash, crashes.unstripped)) << c.signal;
        // The idle thread's stack passes through the sample's own function.
        bool idle = false;
        // main waits until the idle thread has set its flag before it crashes, so the idle
        // function is already on that thread's stack.
        for (const auto& frame : report.threads[1].frames)
            idle = idle || frame.function == "idle";
        EXPECT_TRUE(idle) << c.signal;
    }
}

TEST(Stacks, StrippedBuildWithSplitSymbolsNamesWhatTheUnstrippedBuildNames) {
    const Crashes& crashes = Crashes::get();
    // The reference is the unstripped crash read with full symbols. Every case below must match
    // it.
    const StackReport reference = stacksOf(crashes.segv, crashes.fullSymbols);
    struct Case {
        const char* what;
        const Crash* crash;
        std::string symbols;
        bool named;
    } cases[] = {
        {"unstripped crash, split symbols", &crashes.segv, crashes.splitSymbols, true},
        {"stripped crash, split symbols", &crashes.segvStripped, crashes.splitSymbols, true},
        {"stripped crash, full module", &crashes.segvStripped, crashes.fullSymbols, true},
        {"stripped crash, no symbols", &crashes.segvStripped, crashes.noSymbols, false},
    };
    for (const auto& c : cases) {
        const StackReport report = stacksOf(*c.crash, c.symbols);
        const StackFrame& top = report.threads.front().frames.at(0);
        EXPECT_EQ(top.module, kSample) << c.what;
        // Stripping does not move code, so the top frame's offset inside the module matches the
        // unstripped crash whichever build or folder is used.
        EXPECT_EQ(top.moduleOffset, reference.threads.front().frames[0].moduleOffset) << c.what;
        if (c.named) {
            EXPECT_EQ(sampleFunctions(report), sampleFunctions(reference)) << c.what;
            EXPECT_EQ(report.signature, reference.signature) << c.what;
        } else {
            // With no symbols at all the sample's frames are unnamed. The signature then differs
            // from the named one, yet it still groups, as the next test shows.
            EXPECT_TRUE(sampleFunctions(report).empty()) << c.what;
            EXPECT_NE(report.signature, reference.signature) << c.what;
        }
    }
}

TEST(Stacks, SignatureGroupsCrashesAtTheSamePlace) {
    const Crashes& crashes = Crashes::get();
    const StackReport segv = stacksOf(crashes.segv, crashes.fullSymbols);
    const StackReport again = stacksOf(crashes.segvStripped, crashes.splitSymbols);
    const StackReport fpe = stacksOf(crashes.fpe, crashes.fullSymbols);
    // The signature is a fixed 32 characters whatever the stack depth.
    EXPECT_EQ(segv.signature.size(), 32u);
    // This is the same place reached by a different build read through different symbols, and it
    // still gets one signature.
    EXPECT_EQ(segv.signature, again.signature);
    EXPECT_NE(segv.signature, fpe.signature);
    const std::vector<std::string> lines = signatureFrames(segv.threads.front());
    // Signature lines take the form "module!function", starting at the crashing frame.
    ASSERT_EQ(lines.size(), kSignatureFrames);
    EXPECT_EQ(lines[0], "stack_sample!crash_segv");
    EXPECT_EQ(lines[1], "stack_sample!level2");
    // Without symbols the same crash still groups, by module offsets.
    EXPECT_EQ(stacksOf(crashes.segv, crashes.noSymbols).signature,
              stacksOf(crashes.segvStripped, crashes.noSymbols).signature);
}

TEST(Stacks, SignatureSkipsTheCrashHookAndTheSignalTrampoline) {
    ThreadStack plain;
    for (const char* name : {"crash_segv", "level2", "level1", "main", "start", "beyond"})
        plain.frames.push_back({0, 0x1000, "prog", 0x10, name, 0, false});
    ThreadStack hooked = plain;
    StackFrame trampoline{0, 0x7000, "libc.so.6", 0x3bfd0, "", 0, true};
    StackFrame hook{0, 0x9000, kCrashHookModule, 0x200, "handleSignal", 4, false};
    // Two frames of the crash hook module and a signal trampoline go in front of the crash, as a
    // crash handler would leave them. The equal results show that all three are skipped before
    // counting.
    hooked.frames.insert(hooked.frames.begin(), {hook, hook, trampoline});
    EXPECT_EQ(signatureFrames(hooked), signatureFrames(plain));
    EXPECT_EQ(crashSignature(hooked), crashSignature(plain));
    ThreadStack elsewhere = plain;
    // Index 4 is the fifth frame. Changing it changes the signature, while changing index 5 does
    // not, so five frames after the skipped ones are hashed.
    elsewhere.frames[4].function = "other";
    EXPECT_NE(crashSignature(elsewhere), crashSignature(plain)) << "the fifth frame counts";
    elsewhere.frames[4].function = "start";
    elsewhere.frames[5].function = "other";
    EXPECT_EQ(crashSignature(elsewhere), crashSignature(plain)) << "the sixth does not";
}

TEST(Stacks, DamagedDumpsAndForeignModuleMapsGiveClearErrors) {
    const Crashes& crashes = Crashes::get();
    fptest::TempDir dir;
    const std::string dump = readFile(crashes.segv.dump);
    const std::string map = readFile(crashes.segv.moduleMap);
    // Each damaged variant is written to the test's own folder, and its path is returned for the
    // case table.
    auto file = [&](const std::string& name, const std::string& bytes) {
        writeFile(dir.file(name), bytes);
        return dir.file(name);
    };
    // Only the first occurrence is replaced. If the text is absent, it comes back unchanged.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    std::string otherId = crashes.buildId;
    // Flipping only the first hex digit always gives a different id of the same length. For
    // example, "ab…" becomes "0b…" and "0f…" becomes "1f…".
    otherId[0] = otherId[0] == '0' ? '1' : '0';
    const std::string segvMap = crashes.segv.moduleMap;
    struct Case {
        const char* what;
        Crash crash;
        StackErrorCode code;
        std::string reasonStart;
    } cases[] = {
        {"cut in the middle",
         {file("half.dmp", dump.substr(0, dump.size() / 2)), segvMap},
         StackErrorCode::TruncatedDump,
         "truncated dump: "},
        {"last byte missing",
         {file("short.dmp", dump.substr(0, dump.size() - 1)), segvMap},
         StackErrorCode::TruncatedDump,
         "truncated dump: "},
        {"header only",
         {file("head.dmp", dump.substr(0, 64)), segvMap},
         StackErrorCode::MalformedDump,
         "malformed dump: "},
        {"not ELF",
         {file("text.dmp", std::string(4096, 'x')), segvMap},
         StackErrorCode::MalformedDump,
         "malformed dump: not an ELF file"},
        {"an executable, not a core",
         {crashes.unstripped, segvMap},
         StackErrorCode::MalformedDump,
         "malformed dump: an ELF file but not a core dump"},
        {"wrong build-id",
         {crashes.segv.dump, file("id.xml", replaced(map, crashes.buildId, otherId))},
         StackErrorCode::Mismatch,
         "the module map does not belong to the dump: stack_sample has build-id " + otherId +
             " in the module map but " + crashes.buildId + " in the dump"},
        {"another crash's map",
         {crashes.segv.dump, crashes.fpe.moduleMap},
         StackErrorCode::Mismatch,
         "the module map does not belong to the dump: it is for process"},
        {"not XML",
         {crashes.segv.dump, file("bad.xml", "<crash version=\"1\">")},
         StackErrorCode::MalformedModuleMap,
         "malformed module map: "},
    };
    // A reason passes when it starts with the expected text, because rfind from position 0 returns
    // 0 only for a prefix.
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(failureOf(c.crash, reason), c.code) << c.what << ": " << reason;
        EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << c.what << ": " << reason;
    }
}

TEST(Stacks, ModuleMapReaderRefusesWhatTheWriterNeverWrites) {
    // thread="7" is in every signal, so each accepted map must report thread 7.
    const std::string signal = R"(<signal number="11" code="1" address="0x0" thread="7"/>)";
    const std::string module =
        R"(<modules><module path="/p" build-id="ab"><mapping start="0x1000" end="0x2000" offset="0x0" perms="r-xp"/></module></modules>)";
    struct Case {
        const char* what;
        std::string xml;
        std::string reason;  // empty: accepted
    } cases[] = {
        {"minimal", "<crash version=\"1\">" + signal + module + "</crash>", ""},
        {"later elements ignored", "<crash version=\"1\"><x><module/></x>" + signal + "</crash>",
         ""},
        {"other version", "<crash version=\"2\">" + signal + "</crash>",
         "version 2 is not supported"},
        {"other root", "<modules version=\"1\"/>", "the root element is <modules>, not <crash>"},
        {"no signal", "<crash version=\"1\">" + module + "</crash>",
         "no <signal> element names the crashing thread"},
        {"entity",
         "<!DOCTYPE crash [<!ENTITY a \"aaaa\">]><crash version=\"1\">&a;" + signal + "</crash>",
         "a document type declaration"},
        {"bad address",
         "<crash version=\"1\">" + signal +
             R"(<modules><module path="/p"><mapping start="1000" end="0x2000" offset="0x0"/></module></modules></crash>)",
         "attribute start of <mapping> is not \"0x\" and hexadecimal digits: \"1000\""},
        {"empty range",
         "<crash version=\"1\">" + signal +
             R"(<modules><module path="/p"><mapping start="0x2000" end="0x2000" offset="0x0"/></module></modules></crash>)",
         "a mapping that ends before it starts"},
        {"bad build-id",
         "<crash version=\"1\">" + signal +
             R"(<modules><module path="/p" build-id="xyz"/></modules></crash>)",
         "attribute build-id of <module> is not a build-id: \"xyz\""},
        {"thread not a number", R"(<crash version="1"><signal number="11" thread="7a"/></crash>)",
         "attribute thread of <signal> is not a decimal number: \"7a\""},
        {"mapping outside a module",
         "<crash version=\"1\">" + signal +
             R"(<mapping start="0x1" end="0x2" offset="0x0"/></crash>)",
         ""},
    };
    for (const auto& c : cases) {
        std::string reason;
        try {
            // Only the map's structure is read here, with no dump, so every rejection must be
            // MalformedModuleMap.
            const ModuleMap map = readModuleMap(c.xml);
            EXPECT_EQ(map.signal->thread, 7) << c.what;
        } catch (const StackError& e) {
            EXPECT_EQ(e.code(), StackErrorCode::MalformedModuleMap);
            reason = e.what();
        }
        // An empty expected reason means the map must be accepted. Otherwise the whole message
        // must match exactly, prefix included.
        EXPECT_EQ(reason, c.reason.empty() ? "" : "malformed module map: " + c.reason) << c.what;
    }
    // The document is never closed. The depth limit must stop reading at the seventeenth level,
    // before the unclosed tags are reached.
    std::string nested = "<crash version=\"1\">";
    for (int i = 0; i < 20; ++i)
        nested += "<a>";
    try {
        readModuleMap(nested);
        ADD_FAILURE() << "deeply nested map accepted";
    } catch (const StackError& e) {
        EXPECT_STREQ(e.what(), "malformed module map: elements nested deeper than 16");
    }
}

// Each module costs elfutils a scan of all before it: the map's counts are bounded, with a
// reason of their own.
TEST(Stacks, ModuleMapCountsAreBounded) {
    // Each module is named "/m" plus its index and gets k non-overlapping mappings. The decimal
    // digits are read as hex, so k = 0 gives 0x1000–0x1800 and k = 9 gives 0x10000–0x10800, and
    // the ranges still grow with k.
    auto mapOf = [](std::size_t modules, std::size_t mappings) {
        std::string xml = R"(<crash version="1"><signal number="11" thread="7"/><modules>)";
        for (std::size_t m = 0; m < modules; ++m) {
            xml += "<module path=\"/m" + std::to_string(m) + "\">";
            for (std::size_t k = 0; k < mappings; ++k)
                xml += "<mapping start=\"0x" + std::to_string(k + 1) + "000\" end=\"0x" +
                       std::to_string(k + 1) + "800\" offset=\"0x0\"/>";
            xml += "</module>";
        }
        return xml + "</modules></crash>";
    };
    // Lowered limits check that the bounds come from ReaderLimits and not from fixed constants.
    ReaderLimits small;
    small.maxModules = 3;
    small.maxMappingsPerModule = 2;
    // By the cases below, the default limits are 4096 modules and 256 mappings per module.
    const ReaderLimits defaults;
    const struct {
        const char* what;
        std::string xml;
        ReaderLimits limits;
        std::string reason;  // empty: accepted
    } cases[] = {
        {"as many modules as allowed", mapOf(4096, 1), defaults, ""},
        {"one module more", mapOf(4097, 1), defaults,
         "module map: too many modules (more than 4096)"},
        {"as many mappings as allowed", mapOf(1, 256), defaults, ""},
        {"one mapping more", mapOf(1, 257), defaults,
         "module map: too many mappings of /m0 (more than 256)"},
        {"lower bounds, within", mapOf(3, 2), small, ""},
        {"lower bounds, modules", mapOf(4, 1), small, "module map: too many modules (more than 3)"},
        {"lower bounds, mappings", mapOf(1, 3), small,
         "module map: too many mappings of /m0 (more than 2)"},
    };
    for (const auto& c : cases) {
        std::string reason;
        try {
            readModuleMap(c.xml, c.limits);
        } catch (const StackError& e) {
            // Counts over the limit are TooLarge, not malformed, and their message has no
            // "malformed" prefix.
            EXPECT_EQ(e.code(), StackErrorCode::TooLarge) << c.what;
            reason = e.what();
        }
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

// A map of as many modules as allowed still belongs to its dump and walks as the real one.
TEST(Stacks, ModuleMapAtItsBoundStillWalks) {
    const Crashes& crashes = Crashes::get();
    std::string map = readFile(crashes.segv.moduleMap);
    const std::size_t real = readModuleMap(map).modules.size();
    std::string padding;
    // The map is padded up to exactly maxModules. Each fake module has one read-only mapping of
    // 0x8000 bytes, starting at 0x100000000000 and stepping 0x10000 per index, so the fake
    // mappings never overlap one another.
    for (std::size_t i = real; i < ReaderLimits{}.maxModules; ++i) {
        std::ostringstream module;
        module << std::hex << "<module path=\"/pad/" << i << "\"><mapping start=\"0x"
               << (0x100000000000 + i * 0x10000) << "\" end=\"0x" << (0x100000008000 + i * 0x10000)
               << "\" offset=\"0x0\" perms=\"r--p\"/></module>";
        padding += module.str();
    }
    // The padding goes just before the closing tag, so the real modules keep their places and the
    // padding is read as part of the same modules element.
    map.insert(map.find("</modules>"), padding);
    fptest::TempDir dir;
    writeFile(dir.file("padded.xml"), map);
    const StackReport padded =
        stacksOf({crashes.segv.dump, dir.file("padded.xml")}, crashes.fullSymbols);
    // Padding at the bound must neither exceed the limit nor change the walk, so the signature
    // equals the plain read's.
    EXPECT_EQ(padded.signature, stacksOf(crashes.segv, crashes.fullSymbols).signature);
}

// The walk runs in a child process: whatever it does, the caller gets a report or a StackError
// and goes on.
TEST(Stacks, BoundedWalkEndsEveryWayWithAReportOrAClearError) {
    // This report uses every field that must survive the trip back from the child process: a
    // trampoline frame, a thread with an unwind error, the truncation flag and the signature.
    StackReport sample;
    sample.dumpName = "d.dmp";
    sample.signal = {11, "SIGSEGV", 1, "SEGV_MAPERR", 0x10};
    sample.threads.push_back({7,
                              true,
                              {{0, 0x401000, "prog", 0x1000, "f", 4, false},
                               {1, 0x402000, "libc.so.6", 0x20, "", 0, true}},
                              ""});
    sample.threads.push_back({8, false, {}, "no registers"});
    sample.dumpTruncated = true;
    sample.signature = std::string(32, 'a');
    // Each bound tight, the others loose enough never to be reached first on a busy machine.
    ReaderLimits tight;
    // A 1 s CPU limit and a 64 MiB memory limit are paired with a 120 s wall clock, so the CPU and
    // memory cases hit their own bound first.
    tight.walkCpuSeconds = 1;
    tight.walkMemoryBytes = 64u << 20;
    tight.walkWallSeconds = 120;
    ReaderLimits shortWait = tight;
    // The blocked walk uses no CPU, so only a short wall clock can end it within the test.
    shortWait.walkWallSeconds = 1;
    const struct {
        const char* what;
        std::function<StackReport()> walk;
        const ReaderLimits& limits;
        std::optional<StackErrorCode> code;  // none: the report comes back whole
        std::string reason;
    } cases[] = {
        {"report", [&] { return sample; }, tight, {}, ""},
        {"reader's error",
         []() -> StackReport { throw StackError(StackErrorCode::Mismatch, "not this dump"); },
         tight, StackErrorCode::Mismatch, "not this dump"},
        {"endless loop",
         []() -> StackReport {
             // The volatile counter keeps the loop from being removed, since an endless loop with
             // no side effects is undefined behaviour in C++.
             volatile unsigned long spins = 0;
             for (;;)
                 spins = spins + 1;
         },
         tight, StackErrorCode::WalkExhausted, "the stack walk took more than 1 s of CPU time"},
        {"blocked",
         []() -> StackReport {
             // pause() sleeps until a signal arrives, so this walk burns no CPU and never ends by
             // itself.
             for (;;)
                 ::pause();
         },
         shortWait, StackErrorCode::WalkExhausted, "the stack walk did not end within 1 s"},
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator ends the process itself
        {"memory without end",
         []() -> StackReport {
             // Each string holds 1 MiB, so about 64 rounds exceed the 64 MiB bound.
             std::vector<std::string> hoard;
             for (;;)
                 hoard.emplace_back(1u << 20, 'x');
         },
         tight, StackErrorCode::WalkExhausted, "the stack walk needs more than 64 MiB of memory"},
#endif
        {"crash",
         []() -> StackReport {
             // The walk kills itself with a signal. The caller must report the signal's name
             // instead of dying itself.
             std::raise(SIGSEGV);
             // The lambda's return type needs this value even though the raise ends the process.
             return {};
         },
         tight, StackErrorCode::WalkFailed, "the stack walk ended with SIGSEGV"},
    };
    for (const auto& c : cases) {
        try {
            // A walk that returns must be the "report" case, and every field set in the sample
            // must come back unchanged.
            const StackReport back = runBoundedWalk(c.limits, 0, c.walk);
            EXPECT_FALSE(c.code.has_value()) << c.what;
            EXPECT_EQ(back.dumpName, sample.dumpName);
            EXPECT_EQ(back.signal.codeName, "SEGV_MAPERR");
            EXPECT_EQ(back.signal.address, 0x10u);
            ASSERT_EQ(back.threads.size(), 2u);
            EXPECT_EQ(back.threads[0].frames.size(), 2u);
            EXPECT_EQ(back.threads[0].frames[1].module, "libc.so.6");
            EXPECT_TRUE(back.threads[0].frames[1].signalTrampoline);
            EXPECT_EQ(back.threads[1].unwindError, "no registers");
            EXPECT_TRUE(back.dumpTruncated);
            EXPECT_EQ(back.signature, sample.signature);
        } catch (const StackError& e) {
            // Exceptions are compared as optionals, so a thrown error also fails the "report"
            // case, whose expected code is empty.
            EXPECT_EQ(std::optional(e.code()), c.code) << c.what << ": " << e.what();
            EXPECT_EQ(e.what(), c.reason) << c.what;
        }
    }
}

namespace {

class StackPackage : public packtest::PackFixture {
  protected:
    // The fixture's server private key and product public key let packinspect verify the package
    // before any stack is read.
    std::string command(const std::string& pack, const std::string& extra) {
        return std::string(PACKINSPECT_BIN) + " " + shellQuote(pack) + " --server-key " +
               shellQuote(keys.server1024.privatePem) + " --product-key " +
               shellQuote(keys.product.publicPem) + " " + extra;
    }
    // The package holds the dump and its module map under the names the text output later prints.
    std::string packaged(const std::string& dumpBytes, const std::string& mapBytes) {
        return packagedByFaultpost(
            {{"c/stack_sample-7.dmp", dumpBytes}, {"c/stack_sample-7-dllmap.xml", mapBytes}});
    }
};

}  // namespace

TEST_F(StackPackage, CommandLinePrintsStacksAfterVerificationAsTextOrJson) {
    const Crashes& crashes = Crashes::get();
    const std::string pack =
        packaged(readFile(crashes.segv.dump), readFile(crashes.segv.moduleMap));
    const StackReport expected = stacksOf(crashes.segv, crashes.fullSymbols);
    const std::string stack = "--stack --symbols " + shellQuote(crashes.fullSymbols);

    const std::string text = fptest::runOutput(command(pack, stack));
    // The stack section comes after the package's signature line reads "verified".
    EXPECT_NE(text.find("signature:   verified\n"), std::string::npos) << text;
    // The crashing thread's header shows the signal's number, code name and a 16-digit address,
    // here 0 because of the null store.
    EXPECT_NE(text.find("stack:       stack_sample-7.dmp (module map stack_sample-7-dllmap.xml)\n"
                        "thread " +
                        std::to_string(expected.threads[0].tid) +
                        " crashed: SIGSEGV, code 1 (SEGV_MAPERR), address 0x0000000000000000\n"
                        "  #0  0x"),
              std::string::npos)
        << text;
    // Each frame line holds the absolute address, the module with its offset, and the function
    // with its offset.
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex(
            R"(\n  #0  0x[0-9a-f]{16}  stack_sample\+0x[0-9a-f]+  crash_segv\+0x[0-9a-f]+\n)")))
        << text;
    EXPECT_NE(text.find("\nsignature: " + expected.signature + "\n"), std::string::npos) << text;

    // The JSON document is valid for a real parser and carries the same report.
    const std::string fromJson = fptest::runOutput(
        command(pack, stack + " --json") +
        " | python3 -c 'import json,sys; d=json.load(sys.stdin); s=d[\"stack\"];"
        " print(d[\"verified\"], len(d[\"files\"]), s[\"signal\"][\"name\"],"
        " s[\"threads\"][0][\"crashed\"], s[\"threads\"][0][\"frames\"][0][\"function\"],"
        " s[\"signature\"])'");
    // "2" is the number of files in the package: the dump and its module map.
    EXPECT_EQ(fromJson, "True 2 SIGSEGV True crash_segv " + expected.signature + "\n");
    EXPECT_EQ(fptest::run(command(pack, stack + " >/dev/null")), 0);
    // --symbols without --stack is refused with exit code 2.
    EXPECT_EQ(fptest::run(command(pack, "--symbols /tmp 2>/dev/null")), 2) << "--symbols alone";
}

TEST_F(StackPackage, StacksOnlyOfVerifiedPackagesAndClearFailures) {
    const Crashes& crashes = Crashes::get();
    const std::string map = readFile(crashes.segv.moduleMap);
    // faultpost writes every package of the fixture under one name: keep a copy.
    const std::string good = dir.file("good.pack");
    fs::copy_file(packaged(readFile(crashes.segv.dump), map), good);
    std::string tampered = readFile(good);
    // Flipping the lowest bit of one byte in the middle is enough for verification to fail.
    tampered[tampered.size() / 2] ^= 0x01;
    writeFile(dir.file("tampered.pack"), tampered);
    // This package verifies, but its dump is 5000 'x' bytes and not ELF.
    const std::string garbage = packaged(std::string(5000, 'x'), map);
    struct Case {
        const char* what;
        std::string pack;
        std::string options;
        int exitCode;
        std::string stderrStart;
    } cases[] = {
        {"tampered package", dir.file("tampered.pack"), "", 1, "packinspect: "},
        {"verified, dump not ELF", garbage, "", 3, "packinspect: malformed dump: not an ELF file"},
        {"verified, more modules than allowed", good, "--max-modules 1 ", 3,
         "packinspect: module map: too many modules (more than 1)"},
    };
    for (const auto& c : cases) {
        const std::string err = dir.file("err.txt");
        const std::string out = dir.file("out.txt");
        EXPECT_EQ(fptest::run(command(
                      c.pack, c.options + "--stack >" + shellQuote(out) + " 2>" + shellQuote(err))),
                  c.exitCode)
            << c.what;
        EXPECT_EQ(readFile(err).rfind(c.stderrStart, 0), 0u) << c.what << ": " << readFile(err);
        // Whenever reading fails, no thread line and no 32-character signature may reach stdout.
        EXPECT_EQ(readFile(out).find("thread "), std::string::npos) << c.what;
        EXPECT_FALSE(std::regex_search(readFile(out), std::regex("signature: [0-9a-f]{32}")))
            << c.what;
    }
    // The untouched package with default limits still prints its stacks and exits with 0.
    EXPECT_EQ(fptest::run(command(good, "--stack >/dev/null 2>&1")), 0);
    // A server linking the library gets the kind of failure with its text.
    InspectOptions bounded = options(good);
    bounded.limits.maxModules = 1;
    // Through the library, failures come back in the stackErrorCode and stackError fields, and the
    // message has no "packinspect: " prefix.
    const PackageStacks limited = inspectWithStacks(bounded, {});
    EXPECT_EQ(limited.stackErrorCode, StackErrorCode::TooLarge);
    EXPECT_EQ(limited.stackError, "module map: too many modules (more than 1)");
}
