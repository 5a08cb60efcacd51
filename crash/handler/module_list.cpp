#include "crash/handler/module_list.h"

#include <elf.h>

#include <cstring>
#include <map>

#include "platform/text/hex.h"

namespace ostrel::crash {
namespace {

constexpr std::uint64_t kMaxNoteBytes = 64 * 1024;

// The NT_GNU_BUILD_ID of the ELF image whose file offset 0 is mapped at `base`, as long as its
// notes lie within `mappedBytes` of that mapping.
std::string buildId(std::uint64_t base, std::uint64_t mappedBytes, const TracedProcess& process) {
    Elf64_Ehdr header{};
    if (!process.read(base, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return {};
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph{};
        const std::uint64_t at = header.e_phoff + i * sizeof ph;
        if (at + sizeof ph > mappedBytes || !process.read(base + at, &ph, sizeof ph))
            return {};
        if (ph.p_type != PT_NOTE || ph.p_filesz > kMaxNoteBytes ||
            ph.p_offset + ph.p_filesz > mappedBytes)
            continue;
        std::string notes(ph.p_filesz, '\0');
        if (!process.read(base + ph.p_offset, notes.data(), notes.size()))
            continue;
        for (std::size_t pos = 0; pos + sizeof(Elf64_Nhdr) <= notes.size();) {
            Elf64_Nhdr nh{};
            std::memcpy(&nh, notes.data() + pos, sizeof nh);
            const std::size_t name = pos + sizeof nh;
            const std::size_t desc = name + ((nh.n_namesz + 3) & ~3u);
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

}  // namespace

std::vector<module_map::Module> mappedModules(const std::vector<Mapping>& mappings,
                                              const TracedProcess& process) {
    std::map<std::string, module_map::Module> byPath;
    std::vector<std::string> order;
    for (const Mapping& m : mappings) {
        if (!m.fileBacked())
            continue;
        auto [it, fresh] = byPath.try_emplace(m.path);
        if (fresh) {
            it->second.path = m.path;
            order.push_back(m.path);
        }
        if (m.offset == 0 && it->second.buildId.empty() && m.readable())
            it->second.buildId = buildId(m.start, m.size(), process);
        it->second.mappings.push_back({m.start, m.end, m.offset, m.perms});
    }
    std::vector<module_map::Module> modules;
    for (const std::string& path : order) {
        module_map::Module& module = byPath[path];
        // Only ELF files: one of the file's mappings at offset 0 starts with an ELF header.
        bool elf = false;
        for (const module_map::MappingRange& r : module.mappings) {
            char magic[SELFMAG];
            elf = elf || (r.offset == 0 && process.read(r.start, magic, sizeof magic) &&
                          std::memcmp(magic, ELFMAG, SELFMAG) == 0);
        }
        if (elf)
            modules.push_back(std::move(module));
    }
    return modules;
}

}  // namespace ostrel::crash
