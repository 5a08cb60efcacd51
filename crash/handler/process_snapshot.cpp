/*
 * Builds the ProcessSnapshot of a stopped process. Identity, mappings, auxv, environment and stack
 * limit come from /proc, and threads and the crash siginfo from the traced process. For each file
 * mapping at offset 0, the target's memory shows whether it begins with an ELF header and gives
 * its GNU build-id. ELF parsing reads only within that first mapping's bytes and skips note
 * segments over 64 KiB.
 */
#include "crash/handler/process_snapshot.h"

#include <elf.h>

#include <cstring>

#include "crash/handler/proc_files.h"
#include "crash/handler/traced_process.h"
#include "platform/text/hex.h"

namespace ostrel::crash {
namespace {

constexpr std::uint64_t kMaxNoteBytes = 64 * 1024;

bool startsWithElfHeader(std::uint64_t address, const MemorySource& memory) {
    char magic[SELFMAG];
    return memory.read(address, magic, sizeof magic) && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

// The NT_GNU_BUILD_ID of the ELF image whose file offset 0 is mapped at `base`, as long as its
// notes lie within `mappedBytes` of that mapping.
std::string buildId(std::uint64_t base, std::uint64_t mappedBytes, const MemorySource& memory) {
    Elf64_Ehdr header{};
    // Only 64-bit images with standard-size program headers are parsed; anything else gives no
    // build-id.
    if (!memory.read(base, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return {};
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph{};
        const std::uint64_t at = header.e_phoff + i * sizeof ph;
        // Program headers lie at rising offsets, so once one falls outside the mapped bytes the
        // rest do too.
        if (at + sizeof ph > mappedBytes || !memory.read(base + at, &ph, sizeof ph))
            return {};
        if (ph.p_type != PT_NOTE || ph.p_filesz > kMaxNoteBytes ||
            ph.p_offset + ph.p_filesz > mappedBytes)
            continue;
        std::string notes(ph.p_filesz, '\0');
        if (!memory.read(base + ph.p_offset, notes.data(), notes.size()))
            continue;
        for (std::size_t pos = 0; pos + sizeof(Elf64_Nhdr) <= notes.size();) {
            Elf64_Nhdr nh{};
            std::memcpy(&nh, notes.data() + pos, sizeof nh);
            const std::size_t name = pos + sizeof nh;
            // Name and descriptor are each padded to 4 bytes: with the 12-byte header and n_namesz
            // 4 ("GNU\0"), the descriptor starts at pos+16.
            const std::size_t desc = name + ((nh.n_namesz + 3) & ~3u);
            // A note running past the segment ends the scan of this segment.
            if (desc + nh.n_descsz > notes.size())
                break;
            if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 &&
                std::memcmp(notes.data() + name, "GNU", 4) == 0)
                return ostrel::text::hexEncode(notes.data() + desc, nh.n_descsz);
            pos = desc + ((nh.n_descsz + 3) & ~3u);
        }
    }
    return {};
}

// The mapped ELF headers tell what actually ran, even if the file on disk changed since.
void readMappedImages(std::vector<Mapping>& mappings, const MemorySource& memory) {
    for (Mapping& m : mappings) {
        if (!m.fileBacked() || m.offset != 0)
            continue;
        m.elfHeader = startsWithElfHeader(m.start, memory);
        if (m.readable())
            m.buildId = buildId(m.start, m.size(), memory);
    }
}

}  // namespace

ProcessSnapshot readProcessSnapshot(const TracedProcess& process, const CrashSite& site) {
    const pid_t pid = process.pid();
    ProcessSnapshot snapshot;
    snapshot.identity = readProcessIdentity(pid);
    snapshot.threads = process.threads(site.tid, site.frame);
    // The siginfo from the signal frame is kept only if it names the signal the hook reported;
    // otherwise only si_signo is set.
    if (auto info = process.crashSiginfo(site.frame); info && info->si_signo == site.signal)
        snapshot.siginfo = *info;
    else
        snapshot.siginfo.si_signo = site.signal;
    snapshot.auxv = readProcFile(pid, "auxv");
    snapshot.mappings = readMappings(pid);
    // This must follow readMappings, because it fills elfHeader and buildId in the mappings just
    // read.
    readMappedImages(snapshot.mappings, process);
    snapshot.stackLimit = readStackLimit(pid);
    snapshot.environment = splitAtNul(readProcFile(pid, "environ"));
    return snapshot;
}

}  // namespace ostrel::crash
