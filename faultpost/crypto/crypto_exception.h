#pragma once

#include <string>

namespace faultpost {

// Failure of a cryptographic provider; the code selects the message.
class CryptoException {
  public:
    static constexpr int kInvalidPrivateKey = 0;
    static constexpr int kInvalidPublicKey = 1;
    static constexpr int kSignatureFailed = 2;
    static constexpr int kPublicEncryptionFailed = 3;
    static constexpr int kPrivateDecryptionFailed = 4;
    static constexpr int kUnknownMode = 5;
    static constexpr int kUnknown = 7;
    // Blowfish is only in OpenSSL's legacy provider; without it no PACK file can be written.
    static constexpr int kNoLegacyProvider = 8;
    // No random GUID could be made, so there is no fresh symmetric key.
    static constexpr int kNoFreshKey = 9;

    explicit CryptoException(int code) : code_(code) {}
    int code() const { return code_; }
    std::wstring message() const;

  private:
    int code_;
};

}  // namespace faultpost
