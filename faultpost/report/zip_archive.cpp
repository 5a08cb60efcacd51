#include "faultpost/report/zip_archive.h"

#include <zip.h>
#include <zlib.h>

#include <climits>

namespace faultpost {

namespace {
// 3 December 2005, 00:00:00: the date in the upper half, the time in the lower.
constexpr uLong kDosDateTime = 0x33830000ul;
}  // namespace

bool ZipArchive::needsZip64(std::uint64_t size) {
    return size >= kZip64Threshold || compressBound(static_cast<uLong>(size)) >= kZip64Threshold;
}

ZipArchive::ZipArchive(const std::string& path) {
    zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ok_ = zip_ != nullptr;
}

ZipArchive::~ZipArchive() {
    close();
}

void ZipArchive::openEntry(const std::string& name, bool zip64) {
    if (zip_ == nullptr)
        return;
    zip_fileinfo info{};
    info.dosDate = kDosDateTime;
    info.internal_fa = 0;
    info.external_fa = 0;
    if (zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, zip64 ? 1 : 0) != ZIP_OK) {
        ok_ = false;
        return;
    }
    entryOpen_ = true;
}

void ZipArchive::write(const void* bytes, std::size_t length) {
    if (!entryOpen_)
        return;
    const auto* p = static_cast<const char*>(bytes);
    while (length > 0) {
        const unsigned n = length > UINT_MAX ? UINT_MAX : static_cast<unsigned>(length);
        if (zipWriteInFileInZip(zip_, p, n) != ZIP_OK) {
            ok_ = false;
            return;
        }
        p += n;
        length -= n;
    }
}

void ZipArchive::closeEntry() {
    if (!entryOpen_)
        return;
    entryOpen_ = false;
    if (zipCloseFileInZip(zip_) != ZIP_OK)
        ok_ = false;
}

void ZipArchive::close() {
    if (zip_ == nullptr)
        return;
    closeEntry();
    if (zipClose(zip_, nullptr) != ZIP_OK)
        ok_ = false;
    zip_ = nullptr;
}

}  // namespace faultpost
