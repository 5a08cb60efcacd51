#pragma once

#include "platform/system/error.h"

namespace ostrel::crypto {

// The failures of the cryptographic providers; the numbers are the provider's historical codes.
enum class CryptoError {
    InvalidPrivateKey = 0,
    InvalidPublicKey = 1,
    SignatureFailed = 2,
    PublicEncryptionFailed = 3,
    PrivateDecryptionFailed = 4,
    UnknownMode = 5,
    Unknown = 7,
    // Blowfish is only in OpenSSL's legacy provider; without it no PACK file can be written.
    NoLegacyProvider = 8,
    // No random GUID could be made, so there is no fresh symmetric key.
    NoFreshKey = 9,
};

// Failure of a cryptographic provider; the code selects the message.
class CryptoException : public ostrel::CodedError<CryptoError> {
  public:
    explicit CryptoException(CryptoError code);
};

}  // namespace ostrel::crypto
