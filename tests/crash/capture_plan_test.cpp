// The handler's decisions on a snapshot made here, with no process stopped: what of each mapping
// goes into the dump, how much of the crashing thread's stack is always kept, what the size limit
// leaves out first, which files the module map lists, and when a report is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "crash/handler/capture_error.h"
#include "crash/handler/core_writer.h"
#include "crash/handler/module_list.h"
#include "crash/handler/process_snapshot.h"
#include "crash/handler/report_limits.h"

namespace {

using ostrel::crash::CaptureError;
using ostrel::crash::CaptureErrorCode;
using ostrel::crash::CorePlan;
using ostrel::crash::CoreSegment;
using ostrel::crash::Mapping;
using ostrel::crash::ProcessSnapshot;

// Page size the tests use to size mappings and to check that the headers end on a page boundary.
constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;
// All bits set: passed as the size limit to mean none, and compared against as a marker in the
// stack window cases, where adding a header to it would wrap around.
constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// The end is exclusive, start + size. Inode, offset and elfHeader keep the defaults of Mapping, so
// only the path and perms tell the cases apart.
Mapping anonymous(std::uint64_t start, std::uint64_t size, const std::string& path = "",
                  const std::string& perms = "rw-p") {
    Mapping m;
    m.start = start;
    m.end = start + size;
    m.perms = perms;
    m.path = path;
    return m;
}

// Adds a fixed inode, the file offset of the mapping and whether its first bytes are an ELF header
// on top of anonymous(), so each case can vary one of these.
Mapping file(std::uint64_t start, std::uint64_t size, const std::string& path,
             const std::string& perms, std::uint64_t offset, bool elfHeader) {
    Mapping m = anonymous(start, size, path, perms);
    m.inode = 42;
    m.offset = offset;
    m.elfHeader = elfHeader;
    return m;
}

// Makes one thread per stack pointer, with tids 100, 101 and so on. The tests treat the first
// pointer as the crashing thread's. A stackLimit of 0 is the case the window test calls "no stack
// limit".
ProcessSnapshot snapshotOf(std::vector<Mapping> mappings, std::vector<std::uint64_t> stackPointers,
                           std::uint64_t stackLimit = 0) {
    ProcessSnapshot s;
    s.identity.pid = 100;
    s.identity.command = "crashed";
    s.siginfo.si_signo = 11;
    s.mappings = std::move(mappings);
    for (std::size_t i = 0; i < stackPointers.size(); ++i) {
        s.threads.emplace_back();
        s.threads.back().tid = static_cast<pid_t>(100 + i);
        s.threads.back().regs.rsp = stackPointers[i];
    }
    s.stackLimit = stackLimit;
    return s;
}

// The EXPECT records a plan that found no crash stack. value_or(0) then keeps the lookup away from
// an empty optional, and at() still throws if the plan has no segments.
const CoreSegment& crashStack(const CorePlan& plan) {
    EXPECT_TRUE(plan.crashStack.has_value());
    return plan.segments.at(plan.crashStack.value_or(0));
}

// Sums only the bytes copied from memory. Subtracting this from fileSize gives the header share,
// which the tests use both as a budget and as a page-alignment check.
std::uint64_t contents(const CorePlan& plan) {
    return std::accumulate(
        plan.segments.begin(), plan.segments.end(), std::uint64_t{0},
        [](std::uint64_t sum, const CoreSegment& s) { return sum + s.contentBytes; });
}

// Each case expects a fixed amount of copied memory. Anonymous and vDSO mappings are kept whole
// and vvar gets nothing. Of an ELF file only the page at offset 0 that holds the header is kept,
// or less if the mapping is shorter. Other file text and files with no ELF header get nothing.
// Private writable and shared deleted files are kept whole.
TEST(CorePlan, EachKindOfMappingGivesWhatTheKernelsDefaultFilterKeeps) {
    struct Case {
        const char* what;
        Mapping mapping;
        std::uint64_t contentBytes;
    };
    const std::uint64_t at = 0x10000000;
    const Case cases[] = {
        {"heap", anonymous(at, 5 * kPage, "[heap]"), 5 * kPage},
        {"anonymous read-only", anonymous(at, 2 * kPage, "", "r--p"), 2 * kPage},
        {"vDSO", anonymous(at, 2 * kPage, "[vdso]", "r-xp"), 2 * kPage},
        {"vvar", anonymous(at, 4 * kPage, "[vvar]", "r--p"), 0},
        {"vvar_vclock", anonymous(at, 4 * kPage, "[vvar_vclock]", "r--p"), 0},
        {"ELF text at offset 0", file(at, 8 * kPage, "/lib/a.so", "r-xp", 0, true), kPage},
        {"ELF shorter than a page", file(at, 100, "/lib/a.so", "r--p", 0, true), 100},
        {"ELF text further in", file(at, 8 * kPage, "/lib/a.so", "r-xp", 0x2000, false), 0},
        {"a file that is no ELF", file(at, 8 * kPage, "/data/f", "r--p", 0, false), 0},
        {"writable file data", file(at, 3 * kPage, "/lib/a.so", "rw-p", 0x3000, false), 3 * kPage},
        {"deleted file", file(at, 3 * kPage, "/tmp/x (deleted)", "rw-s", 0, false), 3 * kPage},
    };
    // Each mapping is planned on its own. The stack pointer 0x7000 lies outside every case's
    // mapping, so no crash stack window splits it.
    for (const Case& c : cases) {
        const CorePlan plan = ostrel::crash::planCore(snapshotOf({c.mapping}, {0x7000}), kNoLimit);
        ASSERT_EQ(plan.segments.size(), 1u) << c.what;
        EXPECT_EQ(plan.segments[0].contentBytes, c.contentBytes) << c.what;
        // Even a mapping that keeps no bytes still gets a segment covering its full address range.
        EXPECT_EQ(plan.segments[0].mapping.size(), c.mapping.size()) << c.what;
        EXPECT_FALSE(plan.truncated) << c.what;
    }

    // Read-only file text with privately written pages is kept whole, 3 pages, where the same
    // mapping without anonymousBytes would keep none.
    Mapping written = file(at, 3 * kPage, "/lib/a.so", "r--p", 0x3000, false);
    written.anonymousBytes = kPage;  // relocated once, then made read-only
    EXPECT_EQ(
        ostrel::crash::planCore(snapshotOf({written}, {0x7000}), kNoLimit).segments[0].contentBytes,
        3 * kPage);
}

// The ---p mapping at 0x402000 gets no segment at all. The stack at 0x7ff000 ends at 0x803000, so
// the pointer 0x801000 makes it the crash stack. At 4 pages it is smaller than any window, so it
// stays one segment, at index 2.
TEST(CorePlan, SegmentsFollowTheAddressesAndLeaveOutUnreadableMappings) {
    const ProcessSnapshot s =
        snapshotOf({file(0x400000, 2 * kPage, "/bin/p", "r-xp", 0, true),
                    file(0x402000, kPage, "/bin/p", "---p", 0x2000, false),
                    anonymous(0x600000, kPage), anonymous(0x7ff000, 4 * kPage, "[stack]")},
                   {0x801000});
    const CorePlan plan = ostrel::crash::planCore(s, kNoLimit);
    std::vector<std::uint64_t> starts;
    for (const CoreSegment& segment : plan.segments)
        starts.push_back(segment.mapping.start);
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0x400000, 0x600000, 0x7ff000}));
    EXPECT_EQ(plan.crashStack, 2u);
    // The headers take room of their own, and their share is a whole number of pages.
    EXPECT_GT(plan.fileSize, contents(plan));
    EXPECT_EQ((plan.fileSize - contents(plan)) % kPage, 0u) << "headers end on a page";
}

// The headers' share of the file, which the stack window's budget leaves out.
std::uint64_t headerBytes(const ProcessSnapshot& s) {
    // Measured with no limit. The window cases add their room on top of this share.
    const CorePlan plan = ostrel::crash::planCore(s, kNoLimit);
    return plan.fileSize - contents(plan);
}

// The pointer lies 0x123 bytes into a page. The window starts one page below that page. The
// expected size is the smallest of three values: 8 MiB, the stack limit rounded up to pages (100
// KiB + 1 becomes 26 pages, 104 KiB), and the room left beyond the headers rounded up to pages
// (300 KiB + 5 becomes 304 KiB). The room never brings it below 64 KiB, but a stack limit below
// that still does.
TEST(CorePlan, TheCrashingThreadsStackWindow) {
    const std::uint64_t stackStart = 0x7f0000000000;
    const std::uint64_t stackSize = 32 * kMiB;
    const std::uint64_t sp = stackStart + 20 * kMiB + 0x123;
    const std::uint64_t low = (sp & ~(kPage - 1)) - kPage;  // a page below, for the red zone
    struct Case {
        const char* what;
        std::uint64_t stackLimit;
        std::uint64_t maxBytes;  // beyond the headers
        std::uint64_t window;
    };
    const Case cases[] = {
        {"no stack limit: 8 MiB", 0, kNoLimit, 8 * kMiB},
        {"a larger limit: 8 MiB", 64 * kMiB, kNoLimit, 8 * kMiB},
        {"the stack limit", 2 * kMiB, kNoLimit, 2 * kMiB},
        {"an odd limit, in whole pages", 100 * kKiB + 1, kNoLimit, 104 * kKiB},
        {"what max_dump_mb leaves", 0, 300 * kKiB, 300 * kKiB},
        {"in whole pages", 0, 300 * kKiB + 5, 304 * kKiB},
        {"at least 64 KiB", 0, 16 * kKiB, 64 * kKiB},
        {"nothing left: still 64 KiB", 0, 0, 64 * kKiB},
        {"the limit below the floor", 16 * kKiB, 0, 16 * kKiB},
    };
    for (const Case& c : cases) {
        ProcessSnapshot s =
            snapshotOf({anonymous(stackStart, stackSize, "[stack]")}, {sp}, c.stackLimit);
        const std::uint64_t header = headerBytes(s);
        // kNoLimit is passed on as it is, because header + kNoLimit would wrap around to a small
        // number.
        const std::uint64_t maxBytes = c.maxBytes == kNoLimit ? kNoLimit : header + c.maxBytes;
        // A room of 0 passes a total limit of 0, below even the headers, so the window floor is
        // tested with nothing left at all.
        const CorePlan plan = ostrel::crash::planCore(s, c.maxBytes == 0 ? 0 : maxBytes);
        const CoreSegment& window = crashStack(plan);
        EXPECT_EQ(window.mapping.start, low) << c.what;
        EXPECT_EQ(window.mapping.size(), c.window) << c.what;
        // The window's bytes are copied in full even when the limit has no room for them.
        EXPECT_EQ(window.contentBytes, c.window) << c.what << ": kept whatever the limit";
        // The parts below and above the window are the mapping's other pieces.
        ASSERT_EQ(plan.segments.size(), 3u) << c.what;
        EXPECT_EQ(plan.segments[0].mapping.start, stackStart) << c.what;
        EXPECT_EQ(plan.segments[0].mapping.end, low) << c.what;
        EXPECT_EQ(plan.segments[2].mapping.start, low + c.window) << c.what;
        EXPECT_EQ(plan.segments[2].mapping.end, stackStart + stackSize) << c.what;
        // Any given limit marks the plan truncated, because the rest of the 32 MiB stack cannot
        // fit.
        EXPECT_EQ(plan.truncated, c.maxBytes != kNoLimit) << c.what;
    }
}

// A 132 KiB stack is smaller than the window, so it stays one segment. A pointer up to 16 pages
// below the mapping's start still counts as a fault in this stack.
TEST(CorePlan, AStackThatFitsTheWindowOrOverflowedStaysWhole) {
    struct Case {
        const char* what;
        std::uint64_t sp;
    };
    const std::uint64_t start = 0x7ffd00000000;
    const Case cases[] = {
        {"inside", start + 100 * kKiB},
        {"at its lowest byte", start},
        {"overflowed by 16 pages", start - 16 * kPage},
    };
    for (const Case& c : cases) {
        const CorePlan plan = ostrel::crash::planCore(
            snapshotOf({anonymous(start, 132 * kKiB, "[stack]")}, {c.sp}), 2 * kMiB);
        ASSERT_EQ(plan.segments.size(), 1u) << c.what;
        EXPECT_EQ(plan.crashStack, 0u) << c.what;
        EXPECT_EQ(plan.segments[0].contentBytes, 132 * kKiB) << c.what;
    }
    // Further below, the fault is not in the stack: it is data like any other.
    const CorePlan far = ostrel::crash::planCore(
        snapshotOf({anonymous(start, 132 * kKiB, "[stack]")}, {start - 17 * kPage}), 2 * kMiB);
    EXPECT_FALSE(far.crashStack.has_value());
}

// Full contents are 4 + 400 + 200 + 64 = 668 KiB. At 667 KiB the heap goes whole, not in part. At
// 267 KiB the text's header page goes too, since 268 KiB would be needed. At 68 KiB the other
// thread's 200 KiB stack goes. At 0 only the crash stack remains, past the limit.
TEST(CorePlan, TheSizeLimitLeavesOutOtherDataFirstThenOtherThreadsStacks) {
    const Mapping heap = anonymous(0x1000000, 400 * kKiB, "[heap]");
    const Mapping otherStack = anonymous(0x2000000, 200 * kKiB);
    // 64 KiB equals the window floor, so no window ever splits this stack.
    const Mapping stack = anonymous(0x3000000, 64 * kKiB, "[stack]");  // within any window
    const Mapping text = file(0x400000, 16 * kPage, "/bin/p", "r-xp", 0, true);
    const ProcessSnapshot s =
        snapshotOf({text, heap, otherStack, stack}, {stack.start + 32 * kKiB, otherStack.end - 64});
    const std::uint64_t header = headerBytes(s);
    struct Case {
        const char* what;
        std::uint64_t room;               // beyond the headers
        std::vector<std::uint64_t> kept;  // per segment, in address order
    };
    const Case cases[] = {
        {"everything fits", 668 * kKiB, {kPage, 400 * kKiB, 200 * kKiB, 64 * kKiB}},
        {"no room for the heap", 667 * kKiB, {kPage, 0, 200 * kKiB, 64 * kKiB}},
        {"only the stacks", 267 * kKiB, {0, 0, 200 * kKiB, 64 * kKiB}},
        {"the crash stack and the header page", 68 * kKiB, {kPage, 0, 0, 64 * kKiB}},
        {"the crash stack even past the limit", 0, {0, 0, 0, 64 * kKiB}},
    };
    for (const Case& c : cases) {
        const CorePlan plan = ostrel::crash::planCore(s, header + c.room);
        std::vector<std::uint64_t> kept;
        for (const CoreSegment& segment : plan.segments)
            kept.push_back(segment.contentBytes);
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_EQ(plan.truncated, c.room < 668 * kKiB) << c.what;
        // The file size follows the bytes actually kept, and the header share stays the same under
        // every limit.
        EXPECT_EQ(plan.fileSize, header + contents(plan)) << c.what;
    }
}

// The non-ELF file mapping would keep nothing anyway, and the crash stack is kept regardless of
// the limit. So a limit of 0 leaves out no memory that had contents, and the plan is not marked
// truncated.
TEST(CorePlan, LeavingOutWhatHadNoContentsIsNoTruncation) {
    const ProcessSnapshot s = snapshotOf({file(0x400000, 8 * kPage, "/data/f", "r--p", 0, false),
                                          anonymous(0x3000000, 64 * kKiB, "[stack]")},
                                         {0x3000000 + kPage * 8});
    EXPECT_FALSE(ostrel::crash::planCore(s, 0).truncated);
}

// The expected list has one module per path, in the order the path first appears. It includes only
// paths with a mapping flagged as an ELF header, so the heap, vDSO and locale archive are absent.
// Each module lists every mapping of its path. The build-id comes from the header mapping, except
// when that mapping is unreadable.
TEST(ModuleList, OneModulePerMappedElfFileInTheOrderTheyAppear) {
    Mapping libText = file(0x7f0000000000, 4 * kPage, "/lib/libc.so.6", "r--p", 0, true);
    libText.buildId = "c0ffee";
    Mapping exeHeader = file(0x400000, kPage, "/bin/p", "r--p", 0, true);
    exeHeader.buildId = "";  // no build-id note
    Mapping hidden = file(0x500000, kPage, "/lib/odd.so", "---p", 0, true);
    hidden.buildId = "not read from an unreadable mapping";
    Mapping hiddenText = file(0x501000, kPage, "/lib/odd.so", "r-xp", 0x1000, false);
    const std::vector<Mapping> mappings = {
        exeHeader,
        file(0x401000, 2 * kPage, "/bin/p", "r-xp", 0x1000, false),
        anonymous(0x600000, kPage, "[heap]"),
        file(0x700000, kPage, "/usr/share/locale/archive", "r--p", 0, false),
        hidden,
        hiddenText,
        libText,
        file(0x7f0000004000, kPage, "/lib/libc.so.6", "rw-p", 0x4000, false),
        anonymous(0x7fff00000000, kPage, "[vdso]", "r-xp"),
    };
    const auto modules = ostrel::crash::mappedModules(mappings);
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[0].path, "/bin/p");
    // An empty build-id still yields a module.
    EXPECT_EQ(modules[0].buildId, "");
    ASSERT_EQ(modules[0].mappings.size(), 2u);
    EXPECT_EQ(modules[0].mappings[1].offset, 0x1000u);
    EXPECT_EQ(modules[0].mappings[1].perms, "r-xp");
    EXPECT_EQ(modules[1].path, "/lib/odd.so");
    // The build-id set on the ---p header mapping is not used.
    EXPECT_EQ(modules[1].buildId, "");
    EXPECT_EQ(modules[1].mappings.size(), 2u);
    EXPECT_EQ(modules[2].path, "/lib/libc.so.6");
    EXPECT_EQ(modules[2].buildId, "c0ffee");
    ASSERT_EQ(modules[2].mappings.size(), 2u);
    EXPECT_EQ(modules[2].mappings[1].start, 0x7f0000004000u);
    EXPECT_EQ(modules[2].mappings[1].end, 0x7f0000005000u);
}

// Only CaptureError is caught. Any other exception escapes to gtest and fails the test there. A
// refusal must carry the Refused code and a message containing `mentions`.
void expectRefused(const std::function<void()>& check, const std::string& mentions,
                   const std::string& what) {
    try {
        check();
        ADD_FAILURE() << what << ": not refused";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.code(), CaptureErrorCode::Refused) << what;
        EXPECT_NE(std::string(e.what()).find(mentions), std::string::npos) << e.what();
    }
}

// A report is refused unless the available space is at least three times the report's files plus
// minFree. Each boundary is checked one byte either side: 542 MiB passes with a 10 MiB report
// keeping 512 MiB, and one byte less is refused. Even with minFree 0, the message names
// min_free_mb.
TEST(ReportLimits, FreeSpaceForThreeCopiesOfTheReportAndMinFreeMb) {
    struct Case {
        std::uint64_t available, reportFiles, minFree;
        bool refused;
    };
    const Case cases[] = {
        {3 * 10 * kMiB + 512 * kMiB, 10 * kMiB, 512 * kMiB, false},
        {3 * 10 * kMiB + 512 * kMiB - 1, 10 * kMiB, 512 * kMiB, true},
        {3 * 10 * kMiB, 10 * kMiB, 0, false},
        {3 * 10 * kMiB - 1, 10 * kMiB, 0, true},
        {10 * kMiB, 10 * kMiB, 0, true},  // room for the files once is not enough
        {0, 1, 0, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.available) + " for " +
                                 std::to_string(c.reportFiles) + " keeping " +
                                 std::to_string(c.minFree);
        // Captures c by reference. It is only called within the same iteration.
        auto check = [&] { ostrel::crash::checkFreeSpace(c.available, c.reportFiles, c.minFree); };
        if (c.refused)
            expectRefused(check, "(min_free_mb)", what);
        else
            EXPECT_NO_THROW(check()) << what;
    }
}

// The count given is compared with the hourly maximum, and the count reaching the maximum is
// refused: 9 of 10 passes, 10 of 10 does not. A maximum of 0 refuses even a count of 0.
TEST(ReportLimits, ReportsPerHour) {
    EXPECT_NO_THROW(ostrel::crash::checkReportRate(9, "p", 10));
    expectRefused([] { ostrel::crash::checkReportRate(10, "p", 10); },
                  "10 reports of p in the last hour (max_reports_per_hour 10)", "at the limit");
    expectRefused([] { ostrel::crash::checkReportRate(0, "p", 0); }, "max_reports_per_hour 0",
                  "none allowed");
}

}  // namespace
