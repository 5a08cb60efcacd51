#pragma once

#include <cstddef>
#include <string>

#include "crypto/ossl_ptr.h"

namespace ostrel::crypto {

// RSA encryption with PKCS #1 v1.5 padding under a SubjectPublicKeyInfo public key.
class PublicEncriptionProvider {
  public:
    // Raises CryptoError::InvalidPublicKey when the key cannot be read.
    PublicEncriptionProvider(const std::wstring& keyPath, const std::string& passPhrase);
    virtual ~PublicEncriptionProvider();
    PublicEncriptionProvider(const PublicEncriptionProvider&) = delete;
    PublicEncriptionProvider& operator=(const PublicEncriptionProvider&) = delete;

    // The modulus length in bytes: the size of every output of encrypt.
    int size() const;
    // Writes size() bytes into `output`; raises CryptoError::PublicEncryptionFailed when the input
    // is too long or the library fails.
    int encrypt(const void* input, std::size_t length, unsigned char* output);

  private:
    ossl::PKey key_;
};

}  // namespace ostrel::crypto
