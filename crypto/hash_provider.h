#pragma once

#include <cstddef>
#include <string>

#include "crypto/ossl_ptr.h"

namespace ostrel::crypto {

// SHA-1 of a byte stream fed in pieces. Single use: after hexDigest only destruction remains.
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
    ossl::MdCtx context_;
};

}  // namespace ostrel::crypto
