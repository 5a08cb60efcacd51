#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "crypto/crypto_library.h"
#include "crypto/ossl_ptr.h"

namespace ostrel::crypto {

class SymmetricKey;

// The fixed 8-byte IV shared with the report server (build setting FAULTPOST_CIPHER_IV).
std::array<unsigned char, 8> cipherIv();
// Parses 16 hexadecimal digits; false for anything else.
bool parseIv(std::string_view hex, std::array<unsigned char, 8>& iv);

// Blowfish encryption of one stream, keyed with the first 16 bytes of the key.
class SymmetricEncriptionProvider {
  public:
    // Raises CryptoError::UnknownMode for a value outside CipherMode, CryptoError::NoLegacyProvider
    // when Blowfish is unavailable.
    SymmetricEncriptionProvider(const SymmetricKey& key, CipherMode mode);
    SymmetricEncriptionProvider(const SymmetricKey& key, CipherMode mode,
                                const std::array<unsigned char, 8>& iv);
    virtual ~SymmetricEncriptionProvider();
    SymmetricEncriptionProvider(const SymmetricEncriptionProvider&) = delete;
    SymmetricEncriptionProvider& operator=(const SymmetricEncriptionProvider&) = delete;

    // `output` needs room for `length` bytes (CipherMode::Cbc: `length` + 8). Returns the bytes
    // written. An empty input writes nothing. Raises CryptoError::Unknown when the library fails.
    std::size_t encrypt(const void* input, std::size_t length, unsigned char* output);

  private:
    ossl::CipherCtx context_;
    CipherMode mode_;
};

}  // namespace ostrel::crypto
