/*
 * Holds a symmetric key's bytes, either copied from a caller's buffer or derived fresh from a new
 * GUID, and wipes them when the key is destroyed.
 */
#include "faultpost/crypto/symmetric_key.h"

#include <openssl/crypto.h>

#include "faultpost/crypto/crypto_exception.h"
#include "faultpost/crypto/hash_provider.h"
#include "platform/system/guid.h"

namespace faultpost {

SymmetricKey::SymmetricKey(const void* bytes, std::size_t length)
    : bytes_(static_cast<const unsigned char*>(bytes),
             static_cast<const unsigned char*>(bytes) + length) {}

SymmetricKey::SymmetricKey() {
    ostrel::Guid guid;
    try {
        guid = ostrel::sys::newGuid();
    } catch (const ostrel::GuidError&) {
        // A GUID failure is rethrown as a CryptoException, so callers handle only one kind of
        // cryptographic error.
        throw CryptoException(CryptoError::NoFreshKey);
    }
    const auto raw = guid.bytes();
    HashProvider hash;
    hash.update(raw.data(), raw.size());
    const std::string digest = hash.digest();
    // The key is the digest of the GUID's raw bytes, so its length is the digest's length.
    bytes_.assign(digest.begin(), digest.end());
}

SymmetricKey::~SymmetricKey() {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler may not optimise away, and it
    // does so before the vector frees them.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

}  // namespace faultpost
