#include "crypto/key_file.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "crypto/crypto_exception.h"
#include "crypto/crypto_library.h"
#include "platform/text/charset.h"

namespace ostrel::crypto {

namespace {

template <typename Reader>
ossl::PKey readKey(const std::wstring& path, const std::string& passPhrase, CryptoError failureCode,
                   Reader read) {
    ossl::Bio file(BIO_new_file(ostrel::text::toLocal(path).c_str(), "r"));
    if (!file)
        throw CryptoException(failureCode);
    // The pass phrase goes in as the user data of OpenSSL's default callback, which hands it over
    // only for an encrypted block and never prompts.
    ossl::PKey key(read(file.get(), const_cast<char*>(passPhrase.c_str()),
                        CryptoLibrary::instance().context()));
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA"))
        throw CryptoException(failureCode);
    return key;
}

}  // namespace

ossl::PKey readPrivateKey(const std::wstring& path, const std::string& passPhrase) {
    return readKey(path, passPhrase, CryptoError::InvalidPrivateKey,
                   [](BIO* bio, char* pass, OSSL_LIB_CTX* ctx) {
                       return PEM_read_bio_PrivateKey_ex(bio, nullptr, nullptr, pass, ctx, nullptr);
                   });
}

ossl::PKey readPublicKey(const std::wstring& path, const std::string& passPhrase) {
    // Only a "PUBLIC KEY" block: OpenSSL's generic reader would also take a bare PKCS #1
    // "RSA PUBLIC KEY", which the report server's key file never is.
    return readKey(path, passPhrase, CryptoError::InvalidPublicKey,
                   [](BIO* bio, char* pass, OSSL_LIB_CTX* ctx) -> EVP_PKEY* {
                       unsigned char* der = nullptr;
                       long length = 0;
                       if (PEM_bytes_read_bio(&der, &length, nullptr, PEM_STRING_PUBLIC, bio,
                                              nullptr, pass) != 1) {
                           return nullptr;
                       }
                       const unsigned char* p = der;
                       EVP_PKEY* key = d2i_PUBKEY_ex(nullptr, &p, length, ctx, nullptr);
                       OPENSSL_free(der);
                       return key;
                   });
}

}  // namespace ostrel::crypto
