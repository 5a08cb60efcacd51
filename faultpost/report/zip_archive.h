#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace faultpost {

class BlockDeflater;

// A zip archive written with minizip, entry after entry, with the package's fixed entry
// settings: deflate at the default level, MS-DOS date 0x3383 and time 0, attributes 0, no extra
// fields and no comments. The data is deflated on both cores (BlockDeflater) and handed to
// minizip as raw entries with their CRC and sizes. A failure of any call is remembered (ok() turns
// false) and makes the later calls do nothing. The archive is closed, without a comment, at the
// latest on destruction.
class ZipArchive {
  public:
    // Writes the archive into the open, empty file `fd` (read and write access; the caller
    // created it and closes it). A negative `fd` makes an archive that is not ok().
    explicit ZipArchive(int fd);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // `zip64`: the entry's data may reach 4 GiB, which only a Zip64 entry can record.
    void openEntry(const std::string& name, bool zip64 = false);
    void write(const void* bytes, std::size_t length);
    void closeEntry();
    void close();

    bool ok() const { return ok_; }

    // A 32-bit size field holds less than this; 0xffffffff itself means "see the Zip64 field".
    static constexpr std::uint64_t kZip64Threshold = 0xffffffffu;
    // Whether an entry of `size` bytes needs Zip64: its data, or its deflated form (incompressible
    // data grows slightly), may reach the threshold. minizip cannot enlarge the local header of an
    // entry opened without Zip64 afterwards and fails the entry instead.
    static bool needsZip64(std::uint64_t size);

    // The descriptor minizip writes through (defined with the archive's file functions).
    struct Stream;

  private:
    std::unique_ptr<Stream> stream_;
    std::unique_ptr<BlockDeflater> deflater_;
    void* zip_ = nullptr;
    bool entryOpen_ = false;
    bool ok_ = true;
};

}  // namespace faultpost
