/*
 * Checks an ELF core dump, read from a file or copied from memory, and serves reads of the process
 * memory it holds. open and fromBytes both set up the libelf handle and then call check. check
 * turns away anything but a 64-bit core of this machine, records the loadable segments and marks a
 * truncated dump. It then reads the threads, the signal and the pid from the notes. readMemory and
 * buildIdAt work only on the segments that check recorded, so check must run first. Every
 * rejection throws a StackError.
 */
#include "verify/core_reader.h"

#include <elf.h>
#include <fcntl.h>
#include <gelf.h>
#include <sys/procfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "platform/text/hex.h"
#include "verify/stack_error.h"

namespace ostrel::verify {

namespace {

// The register and process notes have this machine's layout; dumps of other machines would
// need their own.
#if defined(__x86_64__)
constexpr int kNativeMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kNativeMachine = EM_AARCH64;
#else
#error "packinspect reads dumps of x86-64 and arm64 processes only"
#endif

// Each thread status note adds one entry to summary.threads, so this cap bounds the memory a dump
// full of such notes can take.
constexpr std::size_t kMaxThreads = 1u << 16;
// si_signo, si_errno and si_code, then (after padding) si_addr in the 64-bit siginfo_t.
constexpr std::size_t kSiginfoAddressOffset = 16;

[[noreturn]] void malformed(const std::string& reason) {
    throw StackError(StackErrorCode::MalformedDump, "malformed dump: " + reason);
}

// Note data need not be aligned for T, so the value is copied out byte-wise rather than read
// through a cast pointer; callers first check that n_descsz covers offset plus sizeof(T).
template <typename T>
T readAt(const char* desc, std::size_t offset) {
    T value;
    std::memcpy(&value, desc + offset, sizeof value);
    return value;
}

void readNote(const GElf_Nhdr& header, const char* name, const char* desc, CoreSummary& summary) {
    // The name must be "CORE" with its terminating NUL (n_namesz 5); notes with any other name are
    // skipped.
    if (header.n_namesz != sizeof "CORE" || std::memcmp(name, "CORE", sizeof "CORE") != 0)
        return;
    if (header.n_type == NT_PRSTATUS) {
        if (header.n_descsz < sizeof(elf_prstatus))
            malformed("a thread's status note is " + std::to_string(header.n_descsz) + " bytes");
        if (summary.threads.size() >= kMaxThreads)
            malformed("more than " + std::to_string(kMaxThreads) + " threads");
        CoreThread thread;
        thread.tid = readAt<decltype(elf_prstatus::pr_pid)>(desc, offsetof(elf_prstatus, pr_pid));
        thread.currentSignal =
            readAt<decltype(elf_prstatus::pr_cursig)>(desc, offsetof(elf_prstatus, pr_cursig));
        summary.threads.push_back(thread);
    } else if (header.n_type == NT_SIGINFO && !summary.threads.empty()) {
        // The note needs at least 16 + 8 = 24 bytes to reach the end of si_addr.
        if (header.n_descsz < kSiginfoAddressOffset + sizeof(std::uint64_t))
            malformed("the signal note is " + std::to_string(header.n_descsz) + " bytes");
        CoreSignal signal;
        signal.number = readAt<int>(desc, 0);
        signal.code = readAt<int>(desc, 2 * sizeof(int));
        signal.address = readAt<std::uint64_t>(desc, kSiginfoAddressOffset);
        summary.threads.back().signal = signal;
    } else if (header.n_type == NT_PRPSINFO && header.n_descsz >= sizeof(elf_prpsinfo)) {
        summary.pid = readAt<decltype(elf_prpsinfo::pr_pid)>(desc, offsetof(elf_prpsinfo, pr_pid));
    }
}

void readNotes(Elf* elf, const GElf_Phdr& phdr, CoreSummary& summary) {
    Elf_Data* data =
        elf_getdata_rawchunk(elf, static_cast<int64_t>(phdr.p_offset), phdr.p_filesz, ELF_T_NHDR);
    if (data == nullptr)
        malformed("the notes cannot be read: " + std::string(elf_errmsg(-1)));
    const char* bytes = static_cast<const char*>(data->d_buf);
    std::size_t offset = 0;
    GElf_Nhdr header;
    std::size_t nameOffset;
    std::size_t descOffset;
    std::size_t next;
    // The loop stops when gelf_getnote returns 0 or fails to move past `offset`, so a damaged note
    // header ends the parse instead of repeating.
    while (offset < data->d_size &&
           (next = gelf_getnote(data, offset, &header, &nameOffset, &descOffset)) > offset) {
        readNote(header, bytes + nameOffset, bytes + descOffset, summary);
        offset = next;
    }
}

}  // namespace

CoreFile CoreFile::open(const std::string& path) {
    elf_version(EV_CURRENT);
    CoreFile core;
    // O_NOFOLLOW refuses a symbolic link as the last path part, and the S_ISREG check turns away
    // devices and pipes, so st_size is the real length that check compares against.
    core.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (core.fd_ < 0 || fstat(core.fd_, &st) != 0 || !S_ISREG(st.st_mode))
        malformed("cannot open " + path);
    core.elf_ = elf_begin(core.fd_, ELF_C_READ_MMAP, nullptr);
    core.check(static_cast<std::uint64_t>(st.st_size));
    return core;
}

CoreFile CoreFile::fromBytes(const void* data, std::size_t size) {
    elf_version(EV_CURRENT);
    CoreFile core;
    // The bytes are copied so that the handle stays valid after the caller's buffer is gone; elf_
    // reads from bytes_.
    core.bytes_.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    core.elf_ = elf_memory(core.bytes_.data(), core.bytes_.size());
    core.check(size);
    return core;
}

CoreFile::CoreFile(CoreFile&& other) noexcept
    : fd_(other.fd_),
      bytes_(std::move(other.bytes_)),
      elf_(other.elf_),
      summary_(std::move(other.summary_)),
      segments_(std::move(other.segments_)) {
    // The moved-from object gives up the descriptor and the handle, so its destructor does not
    // close them a second time.
    other.fd_ = -1;
    other.elf_ = nullptr;
}

CoreFile::~CoreFile() {
    if (elf_ != nullptr)
        elf_end(elf_);
    if (fd_ >= 0)
        ::close(fd_);
}

void CoreFile::check(std::uint64_t fileSize) {
    GElf_Ehdr ehdr;
    if (elf_ == nullptr || elf_kind(elf_) != ELF_K_ELF || gelf_getehdr(elf_, &ehdr) == nullptr)
        malformed("not an ELF file");
    if (ehdr.e_type != ET_CORE)
        malformed("an ELF file but not a core dump");
    if (gelf_getclass(elf_) != ELFCLASS64 || ehdr.e_machine != kNativeMachine)
        malformed("a core dump of another machine type (" + std::to_string(ehdr.e_machine) + ")");
    std::size_t count = 0;
    if (elf_getphdrnum(elf_, &count) != 0 || count == 0)
        malformed("no program headers");
    summary_.fileSize = fileSize;
    // The section header table also counts toward the announced size: e_shoff 0x1000 with 3
    // entries of 64 bytes gives 0x10c0 (4288).
    if (ehdr.e_shnum > 0)
        summary_.announcedSize = ehdr.e_shoff + std::uint64_t{ehdr.e_shnum} * ehdr.e_shentsize;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr phdr;
        if (gelf_getphdr(elf_, static_cast<int>(i), &phdr) == nullptr)
            malformed("program header " + std::to_string(i) + " cannot be read");
        const std::uint64_t end = phdr.p_offset + phdr.p_filesz;
        // An offset near 2^64 plus its size wraps to a smaller value; this is caught here before
        // `end` is used in any comparison.
        if (end < phdr.p_offset)
            malformed("program header " + std::to_string(i) + " wraps around");
        summary_.announcedSize = std::max(summary_.announcedSize, end);
        if (phdr.p_type == PT_LOAD && phdr.p_filesz > 0)
            segments_.push_back({phdr.p_vaddr, phdr.p_offset, phdr.p_filesz});
        // A segment that ends past the file is handled by type: a note segment makes the dump
        // unusable, while any other segment only marks the memory as truncated.
        if (end <= fileSize)
            continue;
        if (phdr.p_type == PT_NOTE) {
            throw StackError(StackErrorCode::TruncatedDump,
                             "truncated dump: its notes end at byte " + std::to_string(end) +
                                 " but the file has " + std::to_string(fileSize) + " bytes");
        }
        summary_.memoryTruncated = true;
    }
    // Notes are read in a second pass, so every note segment has already been shown to lie inside
    // the file.
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr phdr;
        // The result is not checked because the first pass already read this same index.
        gelf_getphdr(elf_, static_cast<int>(i), &phdr);
        if (phdr.p_type == PT_NOTE)
            readNotes(elf_, phdr, summary_);
    }
    if (summary_.threads.empty())
        malformed("no thread status (NT_PRSTATUS) in its notes");
    // This also marks the dump truncated when only the section header table reaches past the file.
    summary_.memoryTruncated = summary_.memoryTruncated || summary_.announcedSize > fileSize;
}

bool CoreFile::readMemory(std::uint64_t address, void* out, std::size_t size) const {
    for (const Segment& segment : segments_) {
        // A read must fit inside one segment; one that crosses into the next segment returns
        // false. For example, with vaddr 0x1000 and fileSize 0x100, a read of 0x20 bytes at 0x10f0
        // finds only 0x10 bytes left and skips the segment.
        if (address < segment.vaddr || address - segment.vaddr > segment.fileSize ||
            size > segment.fileSize - (address - segment.vaddr)) {
            continue;
        }
        const std::uint64_t offset = segment.fileOffset + (address - segment.vaddr);
        // In a truncated dump a recorded segment can reach past the file; reads there fail instead
        // of returning bytes libelf cannot supply.
        if (offset + size > summary_.fileSize)
            return false;
        Elf_Data* data = elf_getdata_rawchunk(elf_, static_cast<int64_t>(offset), size, ELF_T_BYTE);
        if (data == nullptr || data->d_size != size)
            return false;
        std::memcpy(out, data->d_buf, size);
        return true;
    }
    return false;
}

std::string CoreFile::buildIdAt(std::uint64_t base) const {
    // These caps bound how much a forged header in the dump can make this read.
    constexpr std::size_t kMaxHeaders = 64;
    constexpr std::size_t kMaxNoteBytes = 4096;
    Elf64_Ehdr ehdr;
    if (!readMemory(base, &ehdr, sizeof ehdr) || std::memcmp(ehdr.e_ident, ELFMAG, SELFMAG) != 0 ||
        ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_phentsize != sizeof(Elf64_Phdr) ||
        ehdr.e_phnum == 0 || ehdr.e_phnum > kMaxHeaders) {
        return "";
    }
    std::vector<Elf64_Phdr> phdrs(ehdr.e_phnum);
    if (!readMemory(base + ehdr.e_phoff, phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr)))
        return "";
    // Link-time addresses of the file become run-time ones by the distance between the first
    // loaded page and where it was mapped.
    std::uint64_t firstLoad = 0;
    for (const auto& phdr : phdrs) {
        if (phdr.p_type == PT_LOAD) {
            // The first loaded address is rounded down to its 4 KiB page. For example, p_vaddr
            // 0x400040 becomes 0x400000, so a note at p_vaddr 0x400270 in a file mapped at base
            // 0x7f0000000000 is read at 0x7f0000000270.
            firstLoad = phdr.p_vaddr & ~std::uint64_t{0xfff};
            break;
        }
    }
    for (const auto& phdr : phdrs) {
        if (phdr.p_type != PT_NOTE || phdr.p_filesz == 0 || phdr.p_filesz > kMaxNoteBytes)
            continue;
        std::vector<unsigned char> notes(phdr.p_filesz);
        if (!readMemory(base - firstLoad + phdr.p_vaddr, notes.data(), notes.size()))
            continue;
        std::size_t offset = 0;
        while (offset + sizeof(Elf64_Nhdr) <= notes.size()) {
            Elf64_Nhdr header;
            std::memcpy(&header, notes.data() + offset, sizeof header);
            const std::size_t name = offset + sizeof header;
            // The name and the descriptor are each padded to 4 bytes. A name of 4 bytes puts desc
            // at offset 16, and a 20-byte descriptor puts the next note at offset 36.
            const std::size_t desc = name + ((header.n_namesz + 3u) & ~3u);
            const std::size_t next = desc + ((header.n_descsz + 3u) & ~3u);
            // Both sizes are capped before `next` is trusted, so the padded sums stay small and
            // cannot wrap.
            if (header.n_namesz > kMaxNoteBytes || header.n_descsz > kMaxNoteBytes ||
                next > notes.size()) {
                break;
            }
            if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == sizeof ELF_NOTE_GNU &&
                std::memcmp(notes.data() + name, ELF_NOTE_GNU, sizeof ELF_NOTE_GNU) == 0) {
                // The first GNU build-id note found wins, and its descriptor bytes are returned as
                // hex.
                return ostrel::text::hexEncode(notes.data() + desc, header.n_descsz);
            }
            offset = next;
        }
    }
    return "";
}

}  // namespace ostrel::verify
