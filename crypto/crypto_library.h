// The OpenSSL library context every provider works in. Blowfish lives in OpenSSL 3's legacy
// provider, so the context loads the default and the legacy provider explicitly instead of
// depending on the system's openssl.cnf.
#pragma once

#include <openssl/types.h>

#include <string>

#include "crypto/ossl_ptr.h"

namespace ostrel::crypto {

// How Blowfish chains its blocks; the numbers are the provider's historical mode numbers.
enum class CipherMode {
    // CFB with 64-bit feedback: output as long as the input, the state running on across calls.
    Cfb64 = 0,
    // CBC with PKCS #5 padding at the end of every call.
    Cbc = 1,
};

class CryptoLibrary {
  public:
    // `modulesDir`: where the provider modules are looked up; empty means OpenSSL's own default
    // (or $OPENSSL_MODULES).
    explicit CryptoLibrary(const std::string& modulesDir = {});
    ~CryptoLibrary();
    CryptoLibrary(const CryptoLibrary&) = delete;
    CryptoLibrary& operator=(const CryptoLibrary&) = delete;

    // The context of the process, made on first use.
    static const CryptoLibrary& instance();

    OSSL_LIB_CTX* context() const { return ctx_; }
    bool hasLegacy() const { return legacy_ != nullptr; }

    // SHA-1; raises CryptoError::Unknown when the default provider is missing.
    ossl::Md sha1() const;
    // Blowfish in the given mode; raises CryptoError::NoLegacyProvider when the legacy provider
    // cannot be loaded, CryptoError::UnknownMode for a value outside the enumeration.
    ossl::Cipher blowfish(CipherMode mode) const;

  private:
    OSSL_LIB_CTX* ctx_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
};

}  // namespace ostrel::crypto
