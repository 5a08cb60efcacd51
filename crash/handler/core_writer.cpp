#include "crash/handler/core_writer.h"

#include <elf.h>
#include <sys/procfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "crash/handler/capture_error.h"
#include "crash/handler/hashed_file.h"

namespace ostrel::crash {
namespace {

static_assert(sizeof(elf_gregset_t) == sizeof(user_regs_struct));
static_assert(sizeof(elf_fpregset_t) == sizeof(user_fpregs_struct));

constexpr std::uint64_t kPage = 4096;  // the core's segment alignment (ELF_EXEC_PAGESIZE)
constexpr std::size_t kCopyChunk = 1 << 20;
// The largest stack window, also when the process has no stack limit or it cannot be read: the
// usual limit. The window is read into memory first, so this bounds the handler's memory too.
constexpr std::uint64_t kMaxStackWindow = 8 << 20;
// Even a tight max_dump_mb keeps this much of the crashing thread's stack: its innermost frames.
constexpr std::uint64_t kMinStackWindow = 64 << 10;

using Clock = std::chrono::steady_clock;

std::uint64_t pageUp(std::uint64_t n) {
    return (n + kPage - 1) & ~(kPage - 1);
}

std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

class Notes {
  public:
    void add(const char* name, std::uint32_t type, const void* desc, std::size_t size) {
        Elf64_Nhdr header{};
        header.n_namesz = static_cast<Elf64_Word>(std::strlen(name) + 1);
        header.n_descsz = static_cast<Elf64_Word>(size);
        header.n_type = type;
        append(&header, sizeof header);
        append(name, header.n_namesz);
        pad();
        append(desc, size);
        pad();
    }
    template <typename T>
    void add(const char* name, std::uint32_t type, const T& desc) {
        add(name, type, &desc, sizeof desc);
    }
    const std::string& bytes() const { return bytes_; }

  private:
    void append(const void* data, std::size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
    }
    void pad() { bytes_.resize(align4(bytes_.size()), '\0'); }
    std::string bytes_;
};

elf_prstatus prstatus(const ProcessSnapshot& snapshot, const ThreadState& thread) {
    elf_prstatus status{};
    // As the kernel does, every thread carries the signal the process dies of.
    status.pr_info.si_signo = snapshot.siginfo.si_signo;
    status.pr_info.si_code = snapshot.siginfo.si_code;
    status.pr_info.si_errno = snapshot.siginfo.si_errno;
    status.pr_cursig = static_cast<short>(snapshot.siginfo.si_signo);
    status.pr_pid = thread.tid;
    status.pr_ppid = snapshot.identity.ppid;
    status.pr_pgrp = snapshot.identity.pgrp;
    status.pr_sid = snapshot.identity.sid;
    std::memcpy(&status.pr_reg, &thread.regs, sizeof status.pr_reg);
    status.pr_fpvalid = 1;
    return status;
}

elf_prpsinfo prpsinfo(const ProcessIdentity& id) {
    elf_prpsinfo info{};
    static const char kStates[] = "RSDTZW";
    const char* state = std::strchr(kStates, id.state);
    info.pr_state = static_cast<char>(state != nullptr && id.state != '\0' ? state - kStates : 0);
    info.pr_sname = id.state;
    info.pr_zomb = id.state == 'Z';
    info.pr_nice = static_cast<char>(id.nice);
    info.pr_uid = id.uid;
    info.pr_gid = id.gid;
    info.pr_pid = id.pid;
    info.pr_ppid = id.ppid;
    info.pr_pgrp = id.pgrp;
    info.pr_sid = id.sid;
    std::strncpy(info.pr_fname, id.command.c_str(), sizeof info.pr_fname - 1);
    std::string args;
    for (const std::string& a : id.arguments)
        args += (args.empty() ? "" : " ") + a;
    std::strncpy(info.pr_psargs, args.c_str(), sizeof info.pr_psargs - 1);
    return info;
}

// NT_FILE: count, page size, (start, end, offset in pages) per file mapping, then the names.
std::string fileNote(const std::vector<Mapping>& mappings) {
    std::vector<std::uint64_t> words{0, kPage};
    std::string names;
    for (const Mapping& m : mappings) {
        if (!m.fileBacked())
            continue;
        ++words[0];
        words.insert(words.end(), {m.start, m.end, m.offset / kPage});
        names.append(m.path).push_back('\0');
    }
    std::string note(reinterpret_cast<const char*>(words.data()), words.size() * 8);
    return note + names;
}

void addThreadRegisters(Notes& notes, const ThreadState& thread) {
    notes.add("CORE", NT_PRFPREG, thread.fpregs);
    if (!thread.xstate.empty())
        notes.add("LINUX", NT_X86_XSTATE, thread.xstate.data(), thread.xstate.size());
}

std::string buildNotes(const ProcessSnapshot& snapshot) {
    Notes notes;
    for (std::size_t i = 0; i < snapshot.threads.size(); ++i) {
        const ThreadState& thread = snapshot.threads[i];
        notes.add("CORE", NT_PRSTATUS, prstatus(snapshot, thread));
        if (i == 0) {
            notes.add("CORE", NT_PRPSINFO, prpsinfo(snapshot.identity));
            notes.add("CORE", NT_SIGINFO, snapshot.siginfo);
            notes.add("CORE", NT_AUXV, snapshot.auxv.data(), snapshot.auxv.size());
            const std::string files = fileNote(snapshot.mappings);
            notes.add("CORE", NT_FILE, files.data(), files.size());
        }
        addThreadRegisters(notes, thread);
    }
    return notes.bytes();
}

std::uint64_t headerBytes(std::size_t segments, std::size_t noteBytes) {
    return pageUp(sizeof(Elf64_Ehdr) + (segments + 1) * sizeof(Elf64_Phdr) + noteBytes);
}

// What the kernel's default filter keeps of a mapping.
std::uint64_t wantedContents(const Mapping& m) {
    if (m.path.rfind("[vvar", 0) == 0)
        return 0;  // the kernel's own data pages: not readable through the process
    if (!m.fileBacked() || m.writable() || m.anonymousBytes > 0)
        return m.size();
    return m.offset == 0 && m.elfHeader ? std::min(kPage, m.size()) : 0;
}

// A stack overflow leaves the stack pointer just below its mapping.
bool holdsStackPointer(const Mapping& m, std::uint64_t sp) {
    return m.contains(sp) || (m.start > sp && m.start - sp <= kPage * 16 && m.path == "[stack]");
}

// Rank for the size limit: the crashing thread's stack first, then the other stacks, then the
// rest.
enum class Rank { CrashStack, OtherStack, Rest };

Rank rank(const Mapping& m, const ProcessSnapshot& snapshot) {
    for (std::size_t i = 0; i < snapshot.threads.size(); ++i) {
        if (holdsStackPointer(m, snapshot.threads[i].regs.rsp))
            return i == 0 ? Rank::CrashStack : Rank::OtherStack;
    }
    return Rank::Rest;
}

struct RankedSegment {
    CoreSegment segment;
    Rank rank;
};

Mapping part(const Mapping& m, std::uint64_t start, std::uint64_t end) {
    Mapping piece = m;
    piece.start = start;
    piece.end = end;
    if (m.fileBacked())
        piece.offset += start - m.start;
    return piece;
}

// The crashing thread's stack mapping, wanted whole but larger than the window: the window from
// a page below the stack pointer (its red zone) upwards, and the parts around it as other data.
void splitCrashStack(const Mapping& m, std::uint64_t sp, std::uint64_t window,
                     std::vector<RankedSegment>& out) {
    const std::uint64_t below = (sp & ~(kPage - 1)) - kPage;
    const std::uint64_t low = std::clamp(below, m.start, m.end);
    const std::uint64_t high = std::min(m.end, low + window);
    if (low > m.start)
        out.push_back({{part(m, m.start, low), low - m.start}, Rank::Rest});
    out.push_back({{part(m, low, high), high - low}, Rank::CrashStack});
    if (high < m.end)
        out.push_back({{part(m, high, m.end), m.end - high}, Rank::Rest});
}

// How much of the crashing thread's stack is always kept.
std::uint64_t stackWindow(const ProcessSnapshot& snapshot, std::uint64_t maxBytes,
                          std::uint64_t header) {
    const std::uint64_t limit =
        snapshot.stackLimit != 0 ? std::min(snapshot.stackLimit, kMaxStackWindow) : kMaxStackWindow;
    const std::uint64_t room = maxBytes > header ? maxBytes - header : 0;
    return pageUp(std::min(limit, std::max(room, kMinStackWindow)));
}

Elf64_Ehdr elfHeader(std::size_t segments) {
    Elf64_Ehdr h{};
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = ELFCLASS64;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_ident[EI_OSABI] = ELFOSABI_NONE;
    h.e_type = ET_CORE;
    h.e_machine = EM_X86_64;
    h.e_version = EV_CURRENT;
    h.e_phoff = sizeof(Elf64_Ehdr);
    h.e_ehsize = sizeof(Elf64_Ehdr);
    h.e_phentsize = sizeof(Elf64_Phdr);
    h.e_phnum = static_cast<Elf64_Half>(segments + 1);
    return h;
}

Elf64_Word segmentFlags(const Mapping& m) {
    return (m.readable() ? PF_R : 0) | (m.writable() ? PF_W : 0) | (m.executable() ? PF_X : 0);
}

// Reads target memory; what cannot be read (a page gone or never backed) reads as zeros, so
// every later offset stays right.
void readRange(const MemorySource& memory, std::uint64_t address, char* out, std::size_t n) {
    if (memory.read(address, out, n))
        return;
    for (std::size_t off = 0; off < n; off += kPage) {
        const std::size_t page = std::min<std::size_t>(kPage, n - off);
        if (!memory.read(address + off, out + off, page))
            std::memset(out + off, 0, page);
    }
}

// Contents that are read before anything is written, so a slow disk that makes the hold deadline
// cut the dump never costs them: the crashing thread's stack (at most the window), the headers
// of mapped ELF files and the vDSO (a page or two each), without which readers cannot place the
// modules or unwind.
bool isPinned(const CorePlan& plan, std::size_t i) {
    const CoreSegment& s = plan.segments[i];
    return plan.crashStack == i || (s.mapping.fileBacked() && s.contentBytes <= kPage) ||
           s.mapping.path == "[vdso]";
}

std::vector<std::vector<char>> readPinned(const CorePlan& plan, const MemorySource& memory) {
    std::vector<std::vector<char>> pinned(plan.segments.size());
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        const CoreSegment& s = plan.segments[i];
        if (!isPinned(plan, i) || s.contentBytes == 0)
            continue;
        pinned[i].resize(s.contentBytes);
        readRange(memory, s.mapping.start, pinned[i].data(), pinned[i].size());
    }
    return pinned;
}

// Copies the segments' contents into the file until the deadline; from then on the contents
// are zeros, and the process is let go at once.
class ContentCopier {
  public:
    ContentCopier(HashedFile& out, const MemorySource& memory, Clock::time_point deadline,
                  const std::function<void()>& release)
        : out_(out), memory_(memory), deadline_(deadline), release_(release) {}

    void copy(const CoreSegment& segment) {
        std::uint64_t address = segment.mapping.start;
        std::uint64_t left = segment.contentBytes;
        while (left > 0) {
            if (end_ == CopyEnd::Complete && Clock::now() >= deadline_) {
                end_ = CopyEnd::CutAtDeadline;
                release_();
            }
            if (end_ == CopyEnd::CutAtDeadline) {
                out_.writeHole(left);
                return;
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
            readRange(memory_, address, buffer_.data(), n);
            out_.write(buffer_.data(), n);
            address += n, left -= n;
        }
    }
    // Called once all is copied; the end of copying.
    CopyEnd finish() {
        if (end_ == CopyEnd::Complete)
            release_();
        return end_;
    }

  private:
    HashedFile& out_;
    const MemorySource& memory_;
    Clock::time_point deadline_;
    const std::function<void()>& release_;
    std::vector<char> buffer_ = std::vector<char>(kCopyChunk);
    CopyEnd end_ = CopyEnd::Complete;
};

}  // namespace

CorePlan planCore(const ProcessSnapshot& snapshot, std::uint64_t maxBytes) {
    std::size_t readable = 0;
    for (const Mapping& m : snapshot.mappings)
        readable += m.readable() ? 1 : 0;
    // A split adds at most two segments.
    const std::uint64_t header = headerBytes(readable + 2, buildNotes(snapshot).size());
    const std::uint64_t window = stackWindow(snapshot, maxBytes, header);
    const std::uint64_t sp = snapshot.threads.empty() ? 0 : snapshot.threads[0].regs.rsp;

    std::vector<RankedSegment> ranked;
    for (const Mapping& m : snapshot.mappings) {
        if (!m.readable())
            continue;
        const std::uint64_t wanted = wantedContents(m);
        const Rank r = rank(m, snapshot);
        if (r == Rank::CrashStack && wanted == m.size() && m.size() > window)
            splitCrashStack(m, sp, window, ranked);
        else
            ranked.push_back({{m, wanted}, r});
    }
    std::vector<RankedSegment*> byRank;
    for (RankedSegment& s : ranked)
        byRank.push_back(&s);
    std::stable_sort(
        byRank.begin(), byRank.end(),
        [](const RankedSegment* a, const RankedSegment* b) { return a->rank < b->rank; });
    CorePlan plan;
    std::uint64_t total = headerBytes(ranked.size(), buildNotes(snapshot).size());
    for (RankedSegment* s : byRank) {
        std::uint64_t& content = s->segment.contentBytes;
        if (s->rank != Rank::CrashStack && total + content > maxBytes) {
            plan.truncated = plan.truncated || content > 0;
            content = 0;
        }
        total += content;
    }
    plan.fileSize = total;
    for (const RankedSegment& s : ranked) {
        if (s.rank == Rank::CrashStack && !plan.crashStack)
            plan.crashStack = plan.segments.size();
        plan.segments.push_back(s.segment);
    }
    return plan;
}

WrittenCore writeCore(int dirFd, const std::string& name, const ProcessSnapshot& snapshot,
                      const CorePlan& plan, const MemorySource& memory, Clock::time_point deadline,
                      const std::function<void()>& release) {
    const std::string notes = buildNotes(snapshot);
    if (plan.segments.size() + 1 >= PN_XNUM)
        throw CaptureError(CaptureErrorCode::Storage, "the process has too many mappings");
    const std::vector<std::vector<char>> pinned = readPinned(plan, memory);
    HashedFile out(dirFd, name);
    const Elf64_Ehdr header = elfHeader(plan.segments.size());
    out.write(&header, sizeof header);

    const std::uint64_t notesOffset =
        sizeof(Elf64_Ehdr) + (plan.segments.size() + 1) * sizeof(Elf64_Phdr);
    Elf64_Phdr note{};
    note.p_type = PT_NOTE;
    note.p_offset = notesOffset;
    note.p_filesz = notes.size();
    out.write(&note, sizeof note);
    std::uint64_t offset = pageUp(notesOffset + notes.size());
    for (const CoreSegment& s : plan.segments) {
        Elf64_Phdr load{};
        load.p_type = PT_LOAD;
        load.p_offset = offset;
        load.p_vaddr = s.mapping.start;
        load.p_filesz = s.contentBytes;
        load.p_memsz = s.mapping.size();
        load.p_flags = segmentFlags(s.mapping);
        load.p_align = kPage;
        out.write(&load, sizeof load);
        offset += s.contentBytes;
    }
    out.write(notes.data(), notes.size());
    out.writeZeros(pageUp(out.size()) - out.size());

    ContentCopier copier(out, memory, deadline, release);
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        if (isPinned(plan, i))
            out.write(pinned[i].data(), pinned[i].size());
        else
            copier.copy(plan.segments[i]);
    }
    const CopyEnd end = copier.finish();
    return {out.finish(), end};
}

}  // namespace ostrel::crash
