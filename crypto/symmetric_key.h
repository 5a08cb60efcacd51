#pragma once

#include <cstddef>

#include "platform/system/secret.h"

namespace ostrel::crypto {

// Key bytes for the symmetric cipher; wiped when released.
class SymmetricKey {
  public:
    SymmetricKey(const void* bytes, std::size_t length);
    // A fresh 20-byte key: the SHA-1 of a new random GUID. Raises CryptoError::NoFreshKey when no
    // GUID can be made.
    SymmetricKey();
    virtual ~SymmetricKey();
    SymmetricKey(const SymmetricKey&) = delete;
    SymmetricKey& operator=(const SymmetricKey&) = delete;

    const unsigned char* data() const { return bytes_.data(); }
    int length() const { return static_cast<int>(bytes_.size()); }

  private:
    ostrel::sys::SecretBytes bytes_;
};

}  // namespace ostrel::crypto
