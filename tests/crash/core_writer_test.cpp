// The dump written from a snapshot made here and memory held in this test: its layout, its notes
// in the order readers expect, contents that cannot be read as zeros, and a copy cut at the hold
// deadline that keeps what readers need most and the file's layout.
#include <elf.h>
#include <fcntl.h>
#include <sys/procfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "crash/handler/core_writer.h"
#include "crash/handler/process_snapshot.h"
#include "platform/system/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrel::crash::CopyEnd;
using ostrel::crash::CorePlan;
using ostrel::crash::Mapping;
using ostrel::crash::ProcessSnapshot;
using Clock = std::chrono::steady_clock;

// Page size for the mapping sizes, and for checking that every PT_LOAD's file offset falls on a
// page boundary.
constexpr std::uint64_t kPage = 4096;

// The crashed process's memory: readable regions, each filled with its own byte.
class HeldMemory final : public ostrel::crash::MemorySource {
  public:
    // Adding at a start already present replaces that region's bytes.
    void add(std::uint64_t start, std::vector<char> bytes) { regions_[start] = std::move(bytes); }
    void fill(std::uint64_t start, std::uint64_t size, char byte) {
        add(start, std::vector<char>(size, byte));
    }
    // upper_bound finds the first region starting after the address, and the step back gives the
    // one starting at or before it. A read succeeds only if it lies wholly inside that one region.
    // For example, the heap holds 2 pages, so a read at kHeap + 2 * kPage has offset 8192 and
    // fails, which makes the third heap page unreadable.
    bool read(std::uint64_t address, void* out, std::size_t size) const override {
        auto it = regions_.upper_bound(address);
        if (it == regions_.begin())
            return false;
        --it;
        const std::uint64_t offset = address - it->first;
        if (offset + size > it->second.size())
            return false;
        std::memcpy(out, it->second.data() + offset, size);
        return true;
    }

  private:
    // Regions are keyed by start address, which is the ordering read() relies on.
    std::map<std::uint64_t, std::vector<char>> regions_;
};

// elfHeader is left at its default here. The text mapping sets it afterwards.
Mapping mapping(std::uint64_t start, std::uint64_t size, const std::string& perms,
                const std::string& path, std::uint64_t inode = 0) {
    Mapping m;
    m.start = start;
    m.end = start + size;
    m.perms = perms;
    m.path = path;
    m.inode = inode;
    return m;
}

// Only the text mapping has a nonzero inode, so it is the one file the NT_FILE note is expected to
// list.
constexpr std::uint64_t kText = 0x400000, kHeap = 0x1000000, kStack = 0x7ffd0000;
constexpr std::uint64_t kVdso = 0x7fff0000;

// A process of two threads: an ELF file's text, a heap whose last page is gone, a stack, a vDSO.
struct Crashed {
    ProcessSnapshot snapshot;
    HeldMemory memory;

    Crashed() {
        Mapping text = mapping(kText, 4 * kPage, "r-xp", "/opt/crashed", 7);
        text.elfHeader = true;
        snapshot.mappings = {text, mapping(kHeap, 3 * kPage, "rw-p", "[heap]"),
                             mapping(kStack, 16 * kPage, "rw-p", "[stack]"),
                             mapping(kVdso, 2 * kPage, "r-xp", "[vdso]")};
        // The text is four pages of 'T' with the ELF magic at its start. The test later finds that
        // magic in the kept header page.
        std::vector<char> elf(4 * kPage, 'T');
        std::memcpy(elf.data(), ELFMAG, SELFMAG);
        memory.add(kText, elf);
        memory.fill(kHeap, 2 * kPage, 'H');  // the third page cannot be read
        memory.fill(kStack, 16 * kPage, 'S');
        memory.fill(kVdso, 2 * kPage, 'V');

        snapshot.identity.pid = 321;
        snapshot.identity.ppid = 1;
        snapshot.identity.state = 't';
        snapshot.identity.command = "crashed";
        snapshot.identity.arguments = {"/opt/crashed", "--flag"};
        snapshot.siginfo.si_signo = SIGSEGV;
        snapshot.siginfo.si_code = SEGV_MAPERR;
        // 32 bytes that the NT_AUXV note must carry back byte for byte.
        snapshot.auxv = std::string(32, 'a');
        // Thread 323 comes first and its notes lead the dump, even though the pid is 321.
        for (pid_t tid : {323, 321}) {
            snapshot.threads.emplace_back();
            snapshot.threads.back().tid = tid;
            // Both threads get the stack pointer here. Thread 321's is moved off the stack just
            // below.
            snapshot.threads.back().regs.rsp = kStack + 8 * kPage;
            snapshot.threads.back().regs.rip = 0x401234;
        }
        // Moving thread 321's pointer away leaves thread 323's pointer, halfway up the 16-page
        // stack, as the only one inside the stack.
        snapshot.threads[1].regs.rsp = kHeap;  // no stack of its own in this picture
        // Only the first thread has xstate, so the dump should hold exactly one NT_X86_XSTATE
        // note, 832 bytes of 'X'.
        snapshot.threads[0].xstate.assign(832, 'X');
    }
};

struct Written {
    ostrel::crash::WrittenCore result;
    std::string bytes;
    // Counts the calls of the callback given to writeCore. Both tests expect exactly one call,
    // whether the copy completes or is cut.
    int releases = 0;
};

Written write(const Crashed& crashed, const CorePlan& plan, Clock::time_point deadline) {
    ostrel::test::TempDir dir("ostrel-core");
    const ostrel::sys::UniqueFd folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    Written out;
    out.result = ostrel::crash::writeCore(folder.get(), "core", crashed.snapshot, plan,
                                          crashed.memory, deadline, [&] { ++out.releases; });
    // The file is read back while dir is still in scope.
    std::ifstream in(dir.file("core"), std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), {});
    return out;
}

// Copies with memcpy, so unaligned offsets are fine. A read past the end records a failure and
// returns a zero-initialised value instead of reading out of bounds.
template <typename T>
T at(const std::string& bytes, std::uint64_t offset) {
    T value{};
    EXPECT_LE(offset + sizeof value, bytes.size());
    if (offset + sizeof value <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Checks the magic, the ET_CORE type and the x86-64 machine first, then reads e_phnum headers
// starting at e_phoff.
std::vector<Elf64_Phdr> programHeaders(const std::string& bytes) {
    const auto header = at<Elf64_Ehdr>(bytes, 0);
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header.e_type, ET_CORE);
    EXPECT_EQ(header.e_machine, EM_X86_64);
    std::vector<Elf64_Phdr> out;
    for (unsigned i = 0; i < header.e_phnum; ++i)
        out.push_back(at<Elf64_Phdr>(bytes, header.e_phoff + i * sizeof(Elf64_Phdr)));
    return out;
}

struct Note {
    std::string name;
    std::uint32_t type;
    std::string desc;
};

// Each note is a header, then a name padded to 4 bytes, then a desc padded to 4 bytes. For
// example, "LINUX" has n_namesz 6 and takes 8 bytes. The name drops its trailing NUL byte.
std::vector<Note> notes(const std::string& bytes, const Elf64_Phdr& ph) {
    std::vector<Note> out;
    for (std::uint64_t pos = ph.p_offset; pos < ph.p_offset + ph.p_filesz;) {
        const auto nh = at<Elf64_Nhdr>(bytes, pos);
        const std::uint64_t name = pos + sizeof nh;
        const std::uint64_t desc = name + ((nh.n_namesz + 3) & ~3u);
        out.push_back(
            {bytes.substr(name, nh.n_namesz - 1), nh.n_type, bytes.substr(desc, nh.n_descsz)});
        pos = desc + ((nh.n_descsz + 3) & ~3u);
    }
    return out;
}

// The bytes of the dump that stand for `size` bytes of memory at `address`.
std::string contents(const std::string& bytes, const std::vector<Elf64_Phdr>& phdrs,
                     std::uint64_t address, std::uint64_t size) {
    for (const Elf64_Phdr& ph : phdrs) {
        if (ph.p_type == PT_LOAD && address >= ph.p_vaddr &&
            address + size <= ph.p_vaddr + ph.p_filesz)
            return bytes.substr(ph.p_offset + (address - ph.p_vaddr), size);
    }
    ADD_FAILURE() << "no contents in the dump for " << std::hex << address;
    return {};
}

TEST(CoreWriter, LayoutNotesAndContents) {
    const Crashed crashed;
    // The 1 GiB limit and the deadline an hour ahead leave room for a complete copy.
    const CorePlan plan = ostrel::crash::planCore(crashed.snapshot, 1ull << 30);
    const Written dump = write(crashed, plan, Clock::now() + std::chrono::hours(1));
    EXPECT_EQ(dump.result.end, CopyEnd::Complete);
    EXPECT_EQ(dump.releases, 1);
    EXPECT_EQ(dump.bytes.size(), plan.fileSize);

    const std::vector<Elf64_Phdr> phdrs = programHeaders(dump.bytes);
    // One PT_NOTE comes first, then one PT_LOAD per plan segment in plan order. Each load's memory
    // size, file size and page-aligned offset must match its segment.
    ASSERT_EQ(phdrs.size(), plan.segments.size() + 1);
    ASSERT_EQ(phdrs[0].p_type, PT_NOTE);
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        const Elf64_Phdr& load = phdrs[i + 1];
        EXPECT_EQ(load.p_type, PT_LOAD);
        EXPECT_EQ(load.p_vaddr, plan.segments[i].mapping.start);
        EXPECT_EQ(load.p_memsz, plan.segments[i].mapping.size());
        EXPECT_EQ(load.p_filesz, plan.segments[i].contentBytes);
        EXPECT_EQ(load.p_offset % kPage, 0u);
    }
    // The first load is the r-xp text, so its flags are read and execute.
    EXPECT_EQ(phdrs[1].p_flags, PF_R | PF_X);

    // What gdb and elfutils look for first comes with the crashing thread.
    const std::vector<Note> found = notes(dump.bytes, phdrs[0]);
    // The crashing thread's status, then the process-wide notes, then that thread's FP registers
    // and xstate. The other thread follows with status and FP registers only.
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"CORE", NT_PRSTATUS},    {"CORE", NT_PRPSINFO}, {"CORE", NT_SIGINFO},
        {"CORE", NT_AUXV},        {"CORE", NT_FILE},     {"CORE", NT_PRFPREG},
        {"LINUX", NT_X86_XSTATE}, {"CORE", NT_PRSTATUS}, {"CORE", NT_PRFPREG}};
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].name, expected[i].first) << i;
        EXPECT_EQ(found[i].type, expected[i].second) << i;
    }
    // pr_pid holds the thread id, 323. The signal comes from the siginfo and the parent id from
    // the identity.
    const auto first = at<elf_prstatus>(found[0].desc, 0);
    EXPECT_EQ(first.pr_pid, 323);
    EXPECT_EQ(first.pr_cursig, SIGSEGV);
    EXPECT_EQ(first.pr_ppid, 1);
    EXPECT_EQ(at<elf_prstatus>(found[7].desc, 0).pr_pid, 321);
    const auto info = at<elf_prpsinfo>(found[1].desc, 0);
    EXPECT_STREQ(info.pr_fname, "crashed");
    // The arguments are joined with single spaces.
    EXPECT_STREQ(info.pr_psargs, "/opt/crashed --flag");
    EXPECT_EQ(info.pr_sname, 't');
    EXPECT_EQ(found[3].desc, crashed.snapshot.auxv);
    EXPECT_EQ(found[6].desc, std::string(832, 'X'));
    // NT_FILE: one file mapping, its page offset, its name.
    EXPECT_EQ(at<std::uint64_t>(found[4].desc, 0), 1u);
    EXPECT_EQ(at<std::uint64_t>(found[4].desc, 16), kText);
    EXPECT_EQ(found[4].desc.substr(40), std::string("/opt/crashed") + '\0');

    // Only the header page of the text is kept, and it holds the magic.
    EXPECT_EQ(contents(dump.bytes, phdrs, kText, SELFMAG), std::string(ELFMAG, SELFMAG));
    EXPECT_EQ(contents(dump.bytes, phdrs, kHeap, 2 * kPage), std::string(2 * kPage, 'H'));
    EXPECT_EQ(contents(dump.bytes, phdrs, kHeap + 2 * kPage, kPage), std::string(kPage, '\0'))
        << "a page that cannot be read is zeros, and the later offsets stay right";
    // The 16-page stack fits the window whole, so it is one load.
    EXPECT_EQ(contents(dump.bytes, phdrs, kStack, 16 * kPage), std::string(16 * kPage, 'S'));
    EXPECT_EQ(contents(dump.bytes, phdrs, kVdso, 2 * kPage), std::string(2 * kPage, 'V'));
}

TEST(CoreWriter, ACopyCutAtTheDeadlineKeepsTheStackTheHeadersAndTheLayout) {
    const Crashed crashed;
    const CorePlan plan = ostrel::crash::planCore(crashed.snapshot, 1ull << 30);
    const Written whole = write(crashed, plan, Clock::now() + std::chrono::hours(1));
    // A deadline already past forces a cut copy. It is compared with the whole copy from the same
    // plan.
    const Written cut = write(crashed, plan, Clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(cut.result.end, CopyEnd::CutAtDeadline);
    EXPECT_EQ(cut.releases, 1);
    // The cut copy keeps the full file size and layout, so its digest differs only because of its
    // contents.
    ASSERT_EQ(cut.bytes.size(), whole.bytes.size());
    EXPECT_NE(cut.result.sha1, whole.result.sha1);

    const std::vector<Elf64_Phdr> phdrs = programHeaders(cut.bytes);
    EXPECT_EQ(contents(cut.bytes, phdrs, kStack, 16 * kPage), std::string(16 * kPage, 'S'));
    EXPECT_EQ(contents(cut.bytes, phdrs, kText, SELFMAG), std::string(ELFMAG, SELFMAG));
    EXPECT_EQ(contents(cut.bytes, phdrs, kVdso, 2 * kPage), std::string(2 * kPage, 'V'));
    // All three heap pages are zeros, the readable ones included: the cut left them uncopied.
    EXPECT_EQ(contents(cut.bytes, phdrs, kHeap, 3 * kPage), std::string(3 * kPage, '\0'));
    // Everything before the contents is the same as in the whole copy.
    const std::uint64_t firstContents = phdrs[1].p_offset;
    EXPECT_EQ(cut.bytes.substr(0, firstContents), whole.bytes.substr(0, firstContents));
}

TEST(CoreWriter, TheDigestIsOfTheBytesWritten) {
    const Crashed crashed;
    const CorePlan plan = ostrel::crash::planCore(crashed.snapshot, 1ull << 30);
    ostrel::test::TempDir dir("ostrel-core");
    const ostrel::sys::UniqueFd folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    // The copy is cut at the deadline, so the digest is checked against a file whose contents are
    // partly zeros.
    const auto result =
        ostrel::crash::writeCore(folder.get(), "core", crashed.snapshot, plan, crashed.memory,
                                 Clock::now() - std::chrono::seconds(1), [] {});
    // The path is single-quoted so that the shell takes it as one word.
    const std::string command = "sha1sum '" + dir.file("core") + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // One byte beyond the 40 hex digits stays zero, so the comparison reads a terminated string.
    char digest[41] = {};
    ASSERT_EQ(std::fread(digest, 1, 40, pipe), 40u);
    pclose(pipe);
    EXPECT_EQ(result.sha1, digest);
}

}  // namespace
