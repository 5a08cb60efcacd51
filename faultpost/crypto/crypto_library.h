// The OpenSSL library context every provider works in. Blowfish lives in OpenSSL 3's legacy
// provider, so the context loads the default and the legacy provider explicitly instead of
// depending on the system's openssl.cnf.
#pragma once

#include <openssl/types.h>

#include <string>

#include "faultpost/crypto/ossl_ptr.h"

namespace faultpost {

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

    // SHA-1; raises CryptoException code 7 when the default provider is missing.
    ossl::Md sha1() const;
    // Blowfish in CFB-64 (mode 0) or CBC (mode 1); raises CryptoException code 8 when the legacy
    // provider cannot be loaded, code 5 for another mode.
    ossl::Cipher blowfish(int mode) const;

  private:
    OSSL_LIB_CTX* ctx_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
};

}  // namespace faultpost
