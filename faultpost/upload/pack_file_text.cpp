/*
 * Streams a file as base64 text for the request body. The constructor opens and sizes the file,
 * size() predicts the encoded length before anything is read, and read() hands out the text in
 * caller-sized pieces, encoding one 48 KiB slice at a time. rewind() restarts from the first byte
 * so the body can be sent again. Every failure becomes a CannotReadPackage exception naming the
 * path and its cause.
 */
#include "faultpost/upload/pack_file_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/base64.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "platform/text/charset.h"

namespace faultpost {

namespace {

// A multiple of 3, so that slices encode without padding between them; small enough that the
// uploader's memory stays flat, large enough that the encoder runs at full speed.
constexpr std::size_t kSlice = 48 * 1024;

// The message has the form: Can't <what> the report package "<path>": <cause>, with the narrow
// texts converted from the locale encoding.
[[noreturn]] void fail(const char* what, const std::string& path, const std::wstring& cause) {
    throw FileUploaderException(UploadError::CannotReadPackage,
                                std::wstring(L"Can't ") + ostrel::text::fromLocal(what) +
                                    L" the report package \"" + ostrel::text::fromLocal(path) +
                                    L"\": " + cause);
}

// The caller captures errno right after the failing call and passes it in.
[[noreturn]] void failErrno(const char* what, const std::string& path, int error) {
    fail(what, path, ostrel::text::fromLocal(std::strerror(error)));
}

}  // namespace

PackFileText::PackFileText(std::string path)
    : path_(std::move(path)), file_(ostrel::sys::openStdioFile(path_, "rb")) {
    if (!file_) {
        failErrno("open", path_, errno);
    }
    struct stat status {};
    if (fstat(fileno(file_.get()), &status) != 0) {
        failErrno("read", path_, errno);
    }
    // The size is fixed here. Later growth of the file is never sent, and shrinking is caught in
    // encodeNextSlice.
    fileSize_ = static_cast<std::uint64_t>(status.st_size);
    raw_.resize(kSlice);
}

std::uint64_t PackFileText::size() const {
    // Padding makes each started 3-byte group 4 characters: 10 bytes give 4 * 4 = 16, and 0 bytes
    // give 0.
    return 4 * ((fileSize_ + 2) / 3);
}

void PackFileText::encodeNextSlice() {
    // Only the last slice is shorter: 100000 bytes are read as 49152, 49152 and 1696.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(raw_.size(), fileSize_ - consumed_));
    const std::size_t got = std::fread(raw_.data(), 1, want, file_.get());
    if (got < want) {
        if (std::ferror(file_.get())) {
            failErrno("read", path_, errno);
        }
        // The length already went out in the request's header; a shorter text would be a lie.
        fail("read", path_, L"it became shorter while it was sent");
    }
    consumed_ += got;
    // Every slice but the last has a length divisible by 3, so the slice texts joined together
    // equal the base64 of the whole file.
    encoded_ = ostrel::formats::base64Encode(raw_.data(), got);
    offset_ = 0;
}

std::size_t PackFileText::read(char* out, std::size_t capacity) {
    std::size_t copied = 0;
    while (copied < capacity) {
        // A new slice is encoded only once the current text is used up, so one read may span
        // slices; read returns less than asked only at the end of the file, and 0 after everything
        // was handed out.
        if (offset_ == encoded_.size()) {
            if (consumed_ == fileSize_) {
                break;
            }
            encodeNextSlice();
        }
        const std::size_t n = std::min(capacity - copied, encoded_.size() - offset_);
        std::memcpy(out + copied, encoded_.data() + offset_, n);
        copied += n;
        offset_ += n;
    }
    return copied;
}

void PackFileText::rewind() {
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) {
        failErrno("read", path_, errno);
    }
    // Clearing the counters and the buffered text makes the next read encode a fresh first slice.
    consumed_ = 0;
    encoded_.clear();
    offset_ = 0;
}

}  // namespace faultpost
