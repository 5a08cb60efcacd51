/*
 * Feeds bytes into a SHA-1 HashProvider and, once, signs the finished digest with an RSA private
 * key read from a PEM file, returning the signature as base64.
 */
#include "crypto/signature_provider.h"

#include <openssl/rsa.h>

#include <vector>

#include "crypto/crypto_exception.h"
#include "crypto/crypto_library.h"
#include "crypto/key_file.h"
#include "formats/base64.h"

namespace ostrel::crypto {

SignatureProvider::SignatureProvider(const std::wstring& keyPath, const std::string& passPhrase)
    : key_(readPrivateKey(keyPath, passPhrase)) {}

SignatureProvider::~SignatureProvider() = default;

int SignatureProvider::update(const void* bytes, std::size_t length) {
    return digest_.update(bytes, length);
}

std::string SignatureProvider::sign() {
    // The digest is finished first; with SHA-1 set as the signature digest below, OpenSSL wraps
    // these 20 bytes in a DigestInfo before padding instead of hashing them again.
    const std::string digest = digest_.digest();
    const CryptoLibrary& library = CryptoLibrary::instance();
    ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(library.context(), key_.get(), nullptr));
    ossl::Md md = library.sha1();
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md.get()) != 1) {
        throw CryptoException(CryptoError::SignatureFailed);
    }
    // Sized to the modulus; a 2048-bit key gives 256 bytes, which base64 turns into 344
    // characters.
    std::vector<unsigned char> signature(static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())));
    std::size_t length = signature.size();
    if (EVP_PKEY_sign(ctx.get(), signature.data(), &length,
                      reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) != 1) {
        throw CryptoException(CryptoError::SignatureFailed);
    }
    return formats::base64Encode(signature.data(), length);
}

}  // namespace ostrel::crypto
