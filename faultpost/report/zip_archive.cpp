/*
 * Writes a zip through minizip onto a descriptor the caller owns: the file functions map minizip's
 * stream calls onto read, write and lseek on that descriptor and record I/O errors in the shared
 * Stream. Each entry is opened raw, its bytes go through a BlockDeflater whose output callback
 * feeds minizip, and closeEntry hands minizip the deflater's data size and CRC. The calls run as
 * openEntry, any number of writes and closeEntry per entry, then close; failures clear ok_.
 */
#include "faultpost/report/zip_archive.h"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include "faultpost/report/block_deflate.h"

namespace faultpost {

namespace {
// 3 December 2005, 00:00:00: the date in the upper half, the time in the lower.
constexpr uLong kDosDateTime = 0x33830000ul;
}  // namespace

// The descriptor minizip writes through, in place of the stdio file it would open by name.
struct ZipArchive::Stream {
    // fd stays -1 for an archive built without a file; failed is set by a read or write error and
    // is reported through streamError and checked again in close.
    int fd = -1;
    bool failed = false;
};

namespace {

ZipArchive::Stream* streamOf(voidpf stream) {
    return static_cast<ZipArchive::Stream*>(stream);
}

// minizip "opens" the stream it was given as opaque: the descriptor is already open.
voidpf ZCALLBACK openStream(voidpf opaque, const void* /*name*/, int /*mode*/) {
    return opaque;
}

// Reads interrupted by a signal are retried; a real error sets failed and reports 0 bytes read.
uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
    ssize_t n;
    do {
        n = ::read(streamOf(stream)->fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        streamOf(stream)->failed = true;
        return 0;
    }
    return static_cast<uLong>(n);
}

// write may take only part of the buffer, so it loops; EINTR retries, and an error or a zero-byte
// write sets failed and returns the bytes that did go out, e.g. 100 asked, 60 written, then an
// error gives 60.
uLong ZCALLBACK writeStream(voidpf, voidpf stream, const void* buffer, uLong size) {
    const auto* p = static_cast<const char*>(buffer);
    uLong left = size;
    while (left > 0) {
        const ssize_t n = ::write(streamOf(stream)->fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            streamOf(stream)->failed = true;
            return size - left;
        }
        p += n;
        left -= static_cast<uLong>(n);
    }
    return size;
}

// A failed lseek is reported as the all-ones 64-bit position.
ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) {
    const off_t at = ::lseek(streamOf(stream)->fd, 0, SEEK_CUR);
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

// Any origin other than minizip's current or end origin is treated as SEEK_SET; the result is 0 on
// success and -1 on failure.
long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = SEEK_SET;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        whence = SEEK_CUR;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        whence = SEEK_END;
    return ::lseek(streamOf(stream)->fd, static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

int ZCALLBACK closeStream(voidpf, voidpf) {
    return 0;  // the descriptor belongs to the caller
}

int ZCALLBACK streamError(voidpf, voidpf stream) {
    return streamOf(stream)->failed ? 1 : 0;
}

}  // namespace

// Example: a size 100 bytes under the threshold passes the first test, but compressBound adds
// headroom for incompressible data and reaches the threshold, so the entry gets Zip64.
bool ZipArchive::needsZip64(std::uint64_t size) {
    return size >= kZip64Threshold || compressBound(static_cast<uLong>(size)) >= kZip64Threshold;
}

// openStream ignores the empty name and hands back the Stream as minizip's handle, so every
// callback works on this fd. A negative fd skips opening, and the null zip_ makes ok_ false.
ZipArchive::ZipArchive(int fd) : stream_(std::make_unique<Stream>()) {
    stream_->fd = fd;
    if (fd >= 0) {
        zlib_filefunc64_def functions{};
        functions.zopen64_file = openStream;
        functions.zread_file = readStream;
        functions.zwrite_file = writeStream;
        functions.ztell64_file = tellStream;
        functions.zseek64_file = seekStream;
        functions.zclose_file = closeStream;
        functions.zerror_file = streamError;
        functions.opaque = stream_.get();
        zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    }
    ok_ = zip_ != nullptr;
}

// Closing here finishes any open entry and writes the archive's end records; the descriptor itself
// stays open for the caller.
ZipArchive::~ZipArchive() {
    close();
}

namespace {

// One worker per core, at most two: the reading and hashing thread needs its share too.
unsigned deflateWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
}

}  // namespace

// A failed open leaves entryOpen_ false, so later writes and closeEntry do nothing for that entry.
// The deflater is made on the first entry and reused by later ones.
void ZipArchive::openEntry(const std::string& name, bool zip64) {
    if (zip_ == nullptr)
        return;
    zip_fileinfo info{};
    info.dosDate = kDosDateTime;
    info.internal_fa = 0;
    info.external_fa = 0;
    // Raw: the deflater hands minizip the finished stream, and the CRC and size at the close.
    if (zipOpenNewFileInZip2_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, zip64 ? 1 : 0) != ZIP_OK) {
        ok_ = false;
        return;
    }
    if (!deflater_) {
        deflater_ = std::make_unique<BlockDeflater>(deflateWorkers());
    }
    // The sink receives deflated bytes and passes them to minizip in pieces of at most UINT_MAX,
    // because zipWriteInFileInZip takes an unsigned length; returning false tells the deflater the
    // write failed.
    deflater_->beginEntry([this](const unsigned char* bytes, std::size_t length) {
        while (length > 0) {
            const unsigned n = length > UINT_MAX ? UINT_MAX : static_cast<unsigned>(length);
            if (zipWriteInFileInZip(zip_, bytes, n) != ZIP_OK) {
                return false;
            }
            bytes += n;
            length -= n;
        }
        return true;
    });
    entryOpen_ = true;
}

void ZipArchive::write(const void* bytes, std::size_t length) {
    if (!entryOpen_)
        return;
    if (!deflater_->write(static_cast<const unsigned char*>(bytes), length)) {
        ok_ = false;
    }
}

// entryOpen_ is cleared first, so a second call, such as the one from close, does nothing; the raw
// close still runs after a failed finish.
void ZipArchive::closeEntry() {
    if (!entryOpen_)
        return;
    entryOpen_ = false;
    if (!deflater_->finishEntry()) {
        ok_ = false;
    }
    if (zipCloseFileInZipRaw64(zip_, deflater_->dataSize(), deflater_->crc()) != ZIP_OK)
        ok_ = false;
}

// Nulling zip_ makes later calls, including the destructor's, do nothing. stream_->failed also
// catches a write error that zipClose itself did not return.
void ZipArchive::close() {
    if (zip_ == nullptr)
        return;
    closeEntry();
    if (zipClose(zip_, nullptr) != ZIP_OK || stream_->failed)
        ok_ = false;
    zip_ = nullptr;
}

}  // namespace faultpost
