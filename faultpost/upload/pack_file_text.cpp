#include "faultpost/upload/pack_file_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "faultpost/crypto/base64.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "platform/system/stdio_file.h"
#include "platform/text/charset.h"

namespace faultpost {

namespace {

// A multiple of 3, so that slices encode without padding between them.
constexpr std::size_t kSlice = 3 * 1024 * 1024;

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw FileUploaderException(UploadError::CannotReadPackage,
                                std::wstring(L"Can't ") + ostrel::text::fromLocal(what) +
                                    L" the report package \"" + ostrel::text::fromLocal(path) +
                                    L"\": " + ostrel::text::fromLocal(std::strerror(error)));
}

}  // namespace

std::string packFileBase64(const std::string& path) {
    const ostrel::sys::StdioFile file = ostrel::sys::openStdioFile(path, "rb");
    if (!file) {
        fail("open", path, errno);
    }
    std::string text;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        if (size > 0) {
            text.reserve(4 * ((static_cast<std::size_t>(size) + 2) / 3));
        }
        std::rewind(file.get());
    }
    std::vector<char> slice(kSlice);
    while (true) {
        const std::size_t n = std::fread(slice.data(), 1, slice.size(), file.get());
        if (n > 0) {
            text += base64Encode(slice.data(), n);
        }
        if (n < slice.size()) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        fail("read", path, errno);
    }
    return text;
}

}  // namespace faultpost
