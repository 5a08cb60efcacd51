#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "faultpost/crypto/ossl_ptr.h"

namespace faultpost {

class SymmetricKey;

// The fixed 8-byte IV shared with the report server (build setting FAULTPOST_CIPHER_IV).
std::array<unsigned char, 8> cipherIv();
// Parses 16 hexadecimal digits; false for anything else.
bool parseIv(std::string_view hex, std::array<unsigned char, 8>& iv);

// Blowfish encryption of one stream, keyed with the first 16 bytes of the key.
// Mode 0: CFB-64, output as long as the input, the feedback state running on across calls.
// Mode 1: CBC with PKCS #5 padding at the end of every call.
class SymmetricEncriptionProvider {
  public:
    // Raises CryptoException code 5 for another mode, code 8 when Blowfish is unavailable.
    SymmetricEncriptionProvider(const SymmetricKey& key, int mode);
    SymmetricEncriptionProvider(const SymmetricKey& key, int mode,
                                const std::array<unsigned char, 8>& iv);
    virtual ~SymmetricEncriptionProvider();
    SymmetricEncriptionProvider(const SymmetricEncriptionProvider&) = delete;
    SymmetricEncriptionProvider& operator=(const SymmetricEncriptionProvider&) = delete;

    // `output` needs room for `length` bytes (mode 1: `length` + 8). Returns the bytes written.
    // An empty input writes nothing. Raises code 7 when the library fails.
    std::size_t encrypt(const void* input, std::size_t length, unsigned char* output);

  private:
    ossl::CipherCtx context_;
    int mode_;
};

}  // namespace faultpost
