#include "pack_writer.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>

#include "server/config/server_settings.h"
#include "server/ingest/upload_refusal.h"
#include "server/store/report_store.h"

namespace ostrel::server {

namespace {

// An upload is pushed to the disk while it arrives, this much at a time, so that the fsync before
// the answer waits for the last few megabytes rather than for the whole file, and the disk works
// while the network does.
constexpr std::uint64_t kWritebackBytes = 4 << 20;
// Decoded bytes are written to the staged file this much at a time (per upload in progress).
constexpr std::size_t kWriteBytes = 256 << 10;

// Fetched once and kept: an explicit algorithm makes each upload's init skip the store lookup.
const EVP_MD* uploadDigest() {
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return digest;
}

}  // namespace

void prepareUploadDigest() { uploadDigest(); }

struct PackWriter::Digest {
    Digest() : context(EVP_MD_CTX_new()) {
        if (!context || !uploadDigest() || EVP_DigestInit_ex(context, uploadDigest(), nullptr) != 1)
            throw UploadRefused{Refusal::StoreFailed};
    }
    ~Digest() { EVP_MD_CTX_free(context); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    EVP_MD_CTX* context;
};

PackWriter::PackWriter(const PackFiles& files, std::uint64_t maxBytes)
    : files_(files), maxBytes_(maxBytes), digest_(std::make_unique<Digest>()) {}

PackWriter::~PackWriter() = default;

void PackWriter::write(const std::uint8_t* bytes, std::size_t length) {
    if (length == 0)
        return;
    if (length > maxBytes_ - std::min(size_, maxBytes_))
        throw UploadRefused{Refusal::TooLarge};
    // The header is checked from its first bytes on, before anything is written to disk.
    const std::size_t headerPart =
        size_ < pack::kHeaderSize ? std::min<std::size_t>(length, pack::kHeaderSize - size_) : 0;
    std::copy(bytes, bytes + headerPart, header_.begin() + static_cast<std::ptrdiff_t>(size_));
    const bool prefixMatches = std::equal(header_.begin(),
                                          header_.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min<std::uint64_t>(size_ + headerPart, 6)),
                                          ostrel::formats::pack::kMagic.begin());
    if (!prefixMatches)
        throw UploadRefused{Refusal::NotPack};
    size_ += length;
    if (headerPart > 0 && size_ >= pack::kHeaderSize)
        checkHeader();
    if (!staged_) {
        try {
            staged_.emplace(files_.stage());
            // Room for one piece beyond the write size (a piece is bounded by the connection's
            // memory), so the buffer is allocated once.
            pending_.reserve(kWriteBytes + kConnectionMemoryBytes);
        } catch (const StoreError&) {
            throw UploadRefused{errno == ENOSPC ? Refusal::NoSpace : Refusal::StoreFailed};
        }
    }
    if (EVP_DigestUpdate(digest_->context, bytes, length) != 1)
        throw UploadRefused{Refusal::StoreFailed};
    // Gathered into larger writes: TLS hands over at most 16 KiB at a time.
    pending_.insert(pending_.end(), bytes, bytes + length);
    if (pending_.size() >= kWriteBytes)
        flush();
}

void PackWriter::flush() {
    if (!pending_.empty() && !staged_->write(pending_.data(), pending_.size()))
        throw UploadRefused{errno == ENOSPC || errno == EDQUOT ? Refusal::NoSpace
                                                              : Refusal::StoreFailed};
    written_ += pending_.size();
    pending_.clear();
    startWriteback();
}

// Asks the kernel to start writing what is not on its way yet, without waiting for it. Only a
// hint: the fsync in finish() is what makes the file durable, so a failure here changes nothing.
void PackWriter::startWriteback() {
    if (written_ - writtenBack_ < kWritebackBytes)
        return;
    ::sync_file_range(staged_->fd(), static_cast<off_t>(writtenBack_),
                      static_cast<off_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
}

void PackWriter::checkHeader() {
    if (!pack::hasMagic(header_))
        throw UploadRefused{Refusal::NotPack};
    secretLength_ = pack::encryptedSecretLength(header_);
    if (secretLength_ < pack::kMinSecretLength || secretLength_ > pack::kMaxSecretLength)
        throw UploadRefused{Refusal::NotPack};
}

KeptPack PackWriter::finish() {
    // A PACK file holds its header, the whole encrypted secret and a payload.
    if (!staged_ || size_ <= pack::kHeaderSize + secretLength_)
        throw UploadRefused{Refusal::NotPack};
    flush();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(digest_->context, digest, &digestLength) != 1)
        throw UploadRefused{Refusal::StoreFailed};
    KeptPack kept;
    kept.size = size_;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digestLength; ++i) {
        kept.sha256 += kHex[digest[i] >> 4];
        kept.sha256 += kHex[digest[i] & 15];
    }
    try {
        files_.keep(std::move(*staged_), kept.sha256);
    } catch (const StoreError&) {
        throw UploadRefused{errno == ENOSPC ? Refusal::NoSpace : Refusal::StoreFailed};
    }
    staged_.reset();
    return kept;
}

}  // namespace ostrel::server
