#pragma once

#include <cstddef>
#include <string>

#include "crypto/hash_provider.h"
#include "crypto/ossl_ptr.h"

namespace ostrel::crypto {

// RSA PKCS #1 v1.5 signature with the SHA-1 DigestInfo over the bytes fed; single use.
class SignatureProvider {
  public:
    // Raises CryptoError::InvalidPrivateKey when the key cannot be read.
    SignatureProvider(const std::wstring& keyPath, const std::string& passPhrase);
    virtual ~SignatureProvider();
    SignatureProvider(const SignatureProvider&) = delete;
    SignatureProvider& operator=(const SignatureProvider&) = delete;

    int update(const void* bytes, std::size_t length);
    // The base64 text of the signature (as long as the modulus); raises
    // CryptoError::SignatureFailed on failure.
    std::string sign();

  private:
    ossl::PKey key_;
    HashProvider digest_;
};

}  // namespace ostrel::crypto
