#include "crash/handler/hashed_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>

#include "crash/handler/capture_error.h"
#include "platform/text/hex.h"

namespace ostrel::crash {
namespace {

EVP_MD_CTX* context(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

}  // namespace

HashedFile::HashedFile(int dirFd, const std::string& name) : name_(name) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        throw CaptureError(CaptureErrorCode::Storage, "SHA-1 is not available");
    }
    digest_ = ctx;
    fd_ = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        EVP_MD_CTX_free(ctx);
        throwSystemError(CaptureErrorCode::Storage, "cannot create " + name);
    }
}

HashedFile::~HashedFile() {
    if (fd_ >= 0)
        ::close(fd_);
    EVP_MD_CTX_free(context(digest_));
}

void HashedFile::write(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(context(digest_), data, size) != 1)
        throw CaptureError(CaptureErrorCode::Storage, "SHA-1 of " + name_ + " failed");
    const auto* bytes = static_cast<const char*>(data);
    size_ += size;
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
    for (std::uint64_t left = count; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof zeros));
        if (EVP_DigestUpdate(context(digest_), zeros, n) != 1)
            throw CaptureError(CaptureErrorCode::Storage, "SHA-1 of " + name_ + " failed");
        left -= n;
    }
    if (count == 0)
        return;
    if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot write " + name_);
    size_ += count;
    endsInHole_ = true;
}

std::string HashedFile::finish() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context(digest_), md, &length) != 1)
        throw CaptureError(CaptureErrorCode::Storage, "SHA-1 of " + name_ + " failed");
    // A hole at the end has no bytes yet: the file's length makes it.
    if (endsInHole_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot write " + name_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot write " + name_);
    return ostrel::text::hexEncode(md, length);
}

}  // namespace ostrel::crash
