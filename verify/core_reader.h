// Opens a dump (an ELF core) read-only and checks it before elfutils walks it: the header, the
// program headers and the notes must lie inside the file, and the threads and signal details
// are taken from the notes. Nothing in the dump is ever mapped executable or run.
#pragma once

#include <libelf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::verify {

struct CoreSignal {
    int number = 0;
    int code = 0;
    std::uint64_t address = 0;  // si_addr; meaningful for faults the kernel raised (code > 0)
};

struct CoreThread {
    std::int64_t tid = 0;
    int currentSignal = 0;
    std::optional<CoreSignal> signal;  // from NT_SIGINFO, when the dump carries one for it
};

struct CoreSummary {
    std::int64_t pid = 0;  // from NT_PRPSINFO, 0 when absent
    std::vector<CoreThread> threads;
    // Memory segments reach past the end of the file (a size-limited dump): the stacks may be
    // incomplete, the notes are whole.
    bool memoryTruncated = false;
    std::uint64_t fileSize = 0;
    std::uint64_t announcedSize = 0;
};

// Owns the dump's libelf handle (and the bytes, when read from memory).
class CoreFile {
  public:
    static CoreFile open(const std::string& path);
    static CoreFile fromBytes(const void* data, std::size_t size);
    CoreFile(CoreFile&& other) noexcept;
    CoreFile& operator=(CoreFile&&) = delete;
    CoreFile(const CoreFile&) = delete;
    ~CoreFile();

    Elf* elf() const { return elf_; }
    const CoreSummary& summary() const { return summary_; }

    // The build-id of the ELF file mapped at `base`, read from the headers the dump holds of
    // it (dumps keep the first page of every mapped ELF file); empty when they are not there.
    std::string buildIdAt(std::uint64_t base) const;

  private:
    struct Segment {
        std::uint64_t vaddr;
        std::uint64_t fileOffset;
        std::uint64_t fileSize;
    };

    CoreFile() = default;
    void check(std::uint64_t fileSize);
    bool readMemory(std::uint64_t address, void* out, std::size_t size) const;

    int fd_ = -1;
    std::vector<char> bytes_;
    Elf* elf_ = nullptr;
    CoreSummary summary_;
    std::vector<Segment> segments_;  // the memory the dump holds
};

}  // namespace ostrel::verify
