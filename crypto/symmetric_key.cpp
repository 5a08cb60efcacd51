/*
 * Holds symmetric key bytes in SecretBytes, either copied from the caller or derived from a new
 * GUID by SHA-1.
 */
#include "crypto/symmetric_key.h"

#include "crypto/crypto_exception.h"
#include "crypto/hash_provider.h"
#include "platform/system/guid.h"

namespace ostrel::crypto {

SymmetricKey::SymmetricKey(const void* bytes, std::size_t length) : bytes_(bytes, length) {}

SymmetricKey::SymmetricKey() {
    ostrel::Guid guid;
    try {
        guid = ostrel::sys::newGuid();
    } catch (const ostrel::GuidError&) {
        // A GUID failure is turned into this layer's error, so callers of the key catch only
        // CryptoException.
        throw CryptoException(CryptoError::NoFreshKey);
    }
    auto raw = guid.bytes();
    HashProvider hash;
    hash.update(raw.data(), raw.size());
    std::string digest = hash.digest();
    bytes_ = ostrel::sys::SecretBytes(digest.data(), digest.size());
    // The GUID is the key's seed: whoever reads it has the key.
    ostrel::sys::wipe(&guid, sizeof guid);
    ostrel::sys::wipe(raw.data(), raw.size());
    ostrel::sys::wipe(digest);
}

SymmetricKey::~SymmetricKey() = default;

}  // namespace ostrel::crypto
