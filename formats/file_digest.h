// The digest of a report's files: SHA-1, written as 40 lower-case hex digits. The crash handler
// records it beside each file, the packager puts it into the catalog, and the readers compare it;
// all take it from here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace ostrel::formats {

inline constexpr std::size_t kFileDigestHexDigits = 40;

// SHA-1 of a byte stream fed in pieces. Single use: after digest() only destruction remains.
// Raises FormatError (DigestFailed) when the library cannot compute it.
class FileDigest {
  public:
    FileDigest();
    ~FileDigest();
    FileDigest(const FileDigest&) = delete;
    FileDigest& operator=(const FileDigest&) = delete;

    void update(const void* bytes, std::size_t length);
    // The 20 raw digest bytes.
    std::string digest();
    // kFileDigestHexDigits lower-case hexadecimal digits.
    std::string hexDigest();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace ostrel::formats
