/*
 * Creates one report file and feeds every byte it holds, written or skipped, to a SHA-1 digest, so
 * the digest matches the file read back. write appends real bytes, writeZeros sends 64 KiB chunks
 * of zeros through write, and writeHole digests zeros but only moves the file offset. size_ counts
 * all three kinds, and endsInHole_ records whether the end is still unallocated. finish takes the
 * digest, sets the length after a trailing hole, and closes; digest and I/O failures both become
 * CaptureError(Storage).
 */
#include "crash/handler/hashed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "crash/handler/capture_error.h"
#include "formats/format_error.h"

namespace ostrel::crash {
namespace {

// The digest's failures are the storage's: the report cannot be written whole.
template <typename Step>
void digesting(const std::string& what, Step step) {
    try {
        step();
    } catch (const formats::FormatError&) {
        throw CaptureError(CaptureErrorCode::Storage, what);
    }
}

}  // namespace

HashedFile::HashedFile(int dirFd, const std::string& name) : name_(name) {
    digesting("SHA-1 is not available", [&] { digest_ = std::make_unique<formats::FileDigest>(); });
    // With O_CREAT, O_EXCL fails on any existing entry of that name, and O_CLOEXEC keeps the
    // descriptor out of programs this process execs.
    fd_ = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot create " + name);
}

HashedFile::~HashedFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void HashedFile::write(const void* data, std::size_t size) {
    digesting("SHA-1 of " + name_ + " failed", [&] { digest_->update(data, size); });
    const auto* bytes = static_cast<const char*>(data);
    size_ += size;
    // Any non-empty write puts real bytes at the end, even after a hole; an empty write leaves the
    // flag as it was.
    endsInHole_ = endsInHole_ && size == 0;
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throwSystemError(CaptureErrorCode::Storage, "cannot write " + name_);
        bytes += n, size -= static_cast<std::size_t>(n);
    }
}

void HashedFile::writeZeros(std::uint64_t count) {
    static const char zeros[64 * 1024] = {};
    while (count > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros));
        write(zeros, n);
        count -= n;
    }
}

void HashedFile::writeHole(std::uint64_t count) {
    static const char zeros[64 * 1024] = {};
    // The skipped range is still digested as zeros, so the SHA-1 is that of the file as it reads
    // back.
    for (std::uint64_t left = count; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof zeros));
        digesting("SHA-1 of " + name_ + " failed", [&] { digest_->update(zeros, n); });
        left -= n;
    }
    if (count == 0)
        return;
    // Seeking past the end leaves the length unchanged: with size_ 100, writeHole(4096) moves the
    // offset to 4196, and the file reaches 4196 bytes only through a later write or finish's
    // ftruncate.
    if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot write " + name_);
    size_ += count;
    endsInHole_ = true;
}

std::string HashedFile::finish() {
    std::string hex;
    digesting("SHA-1 of " + name_ + " failed", [&] { hex = digest_->hexDigest(); });
    // A hole at the end has no bytes yet: the file's length makes it.
    if (endsInHole_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot write " + name_);
    // fd_ is cleared before close, so the destructor never closes the descriptor again, even when
    // close fails and throws.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot write " + name_);
    return hex;
}

}  // namespace ostrel::crash
