// Receives the decoded bytes of one upload: checks the PACK header as soon as it is complete,
// bounds the size, hashes (SHA-256, the content address) and writes a staged file, which
// finish() keeps durably under its address. Destroyed before finish(), it leaves nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/staged_file.h"
#include "server/ingest/pack_header.h"
#include "server/store/pack_files.h"

namespace ostrel::server {

struct KeptPack {
    std::string sha256;
    std::uint64_t size = 0;
};

// Fetches the digest uploads are hashed with, once. Call it before any thread starts: uploads then
// never take OpenSSL's algorithm-store lock, which a worker's processing child (forked without a
// new program) would otherwise inherit held, and wait on until its wall-clock bound.
void prepareUploadDigest();

class PackWriter {
  public:
    PackWriter(const PackFiles& files, std::uint64_t maxBytes);
    ~PackWriter();
    PackWriter(const PackWriter&) = delete;
    PackWriter& operator=(const PackWriter&) = delete;

    // Throws UploadRefused (not a PACK file, too large, no space, store failure).
    void write(const std::uint8_t* bytes, std::size_t length);
    // Throws UploadRefused when what arrived is not a whole PACK file or cannot be kept.
    KeptPack finish();

    std::uint64_t size() const { return size_; }

  private:
    void checkHeader();
    void flush();
    void startWriteback();

    const PackFiles& files_;
    std::uint64_t maxBytes_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> pending_;  // decoded, not yet written to the staged file
    std::uint64_t written_ = 0;          // bytes written to the staged file
    std::uint64_t writtenBack_ = 0;      // bytes whose writing to disk has been started
    pack::Header header_{};
    std::uint32_t secretLength_ = 0;
    struct Digest;
    std::unique_ptr<Digest> digest_;
    std::optional<sys::StagedFile> staged_;
};

}  // namespace ostrel::server
