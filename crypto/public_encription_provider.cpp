/*
 * Holds an RSA public key read from a PEM file and encrypts one block per call with PKCS #1 v1.5
 * padding, through a fresh key context made in the shared library context each time.
 */
#include "crypto/public_encription_provider.h"

#include <openssl/rsa.h>

#include "crypto/crypto_exception.h"
#include "crypto/crypto_library.h"
#include "crypto/key_file.h"

namespace ostrel::crypto {

PublicEncriptionProvider::PublicEncriptionProvider(const std::wstring& keyPath,
                                                   const std::string& passPhrase)
    : key_(readPublicKey(keyPath, passPhrase)) {}

PublicEncriptionProvider::~PublicEncriptionProvider() = default;

int PublicEncriptionProvider::size() const {
    return EVP_PKEY_get_size(key_.get());
}

int PublicEncriptionProvider::encrypt(const void* input, std::size_t length,
                                      unsigned char* output) {
    ossl::PKeyCtx ctx(
        EVP_PKEY_CTX_new_from_pkey(CryptoLibrary::instance().context(), key_.get(), nullptr));
    // Starts as the output's capacity, the modulus length, and EVP_PKEY_encrypt replaces it with
    // the bytes written; with a 2048-bit key both are 256, and at most 245 input bytes fit under
    // this padding.
    std::size_t written = static_cast<std::size_t>(size());
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), output, &written, static_cast<const unsigned char*>(input),
                         length) != 1) {
        throw CryptoException(CryptoError::PublicEncryptionFailed);
    }
    return static_cast<int>(written);
}

}  // namespace ostrel::crypto
