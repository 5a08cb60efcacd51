#include "crypto/crypto_library.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <new>

#include "crypto/crypto_exception.h"

namespace ostrel::crypto {

// Owns one OpenSSL library context with the default and legacy providers loaded into it. sha1 and
// blowfish fetch from this context only, and instance() builds one shared object on first use.
CryptoLibrary::CryptoLibrary(const std::string& modulesDir) {
    ctx_ = OSSL_LIB_CTX_new();
    if (ctx_ == nullptr)
        throw std::bad_alloc();
    if (!modulesDir.empty())
        OSSL_PROVIDER_set_default_search_path(ctx_, modulesDir.c_str());
    // A provider that cannot be loaded leaves its pointer null instead of throwing; the failure
    // surfaces later, when sha1 or blowfish fetches.
    default_ = OSSL_PROVIDER_load(ctx_, "default");
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
}

// Providers are unloaded in the reverse order of loading, before the context they belong to is
// freed.
CryptoLibrary::~CryptoLibrary() {
    if (legacy_ != nullptr)
        OSSL_PROVIDER_unload(legacy_);
    if (default_ != nullptr)
        OSSL_PROVIDER_unload(default_);
    OSSL_LIB_CTX_free(ctx_);
}

const CryptoLibrary& CryptoLibrary::instance() {
    static const CryptoLibrary library;
    return library;
}

ossl::Md CryptoLibrary::sha1() const {
    ossl::Md md(EVP_MD_fetch(ctx_, "SHA1", nullptr));
    if (!md)
        throw CryptoException(CryptoError::Unknown);
    return md;
}

ossl::Cipher CryptoLibrary::blowfish(CipherMode mode) const {
    const char* name = nullptr;
    if (mode == CipherMode::Cfb64) {
        name = "BF-CFB";
    } else if (mode == CipherMode::Cbc) {
        name = "BF-CBC";
    } else {
        throw CryptoException(CryptoError::UnknownMode);
    }
    ossl::Cipher cipher(EVP_CIPHER_fetch(ctx_, name, nullptr));
    if (!cipher)
        throw CryptoException(CryptoError::NoLegacyProvider);
    return cipher;
}

}  // namespace ostrel::crypto
