#pragma once

#include <cstddef>
#include <string>

#include "formats/file_digest.h"

namespace ostrel::crypto {

// SHA-1 of a byte stream fed in pieces (the file digest of formats/file_digest.h) with the
// providers' failure: CryptoException. Single use: after hexDigest only destruction remains.
class HashProvider {
  public:
    HashProvider();
    virtual ~HashProvider();
    HashProvider(const HashProvider&) = delete;
    HashProvider& operator=(const HashProvider&) = delete;

    // Returns the library's result (1 on success).
    int update(const void* bytes, std::size_t length);
    // The 20 raw digest bytes.
    std::string digest();
    // 40 lower-case hexadecimal digits.
    std::string hexDigest();

  private:
    formats::FileDigest digest_;
};

}  // namespace ostrel::crypto
