/*
 * Wraps formats::FileDigest so that its FormatError becomes this layer's CryptoException with code
 * Unknown, except in update, which reports failure by returning 0 instead.
 */
#include "crypto/hash_provider.h"

#include "crypto/crypto_exception.h"
#include "formats/format_error.h"

namespace ostrel::crypto {

// The one SHA-1 of the product (formats/file_digest.h), with this layer's exception.
HashProvider::HashProvider() try : digest_() {
} catch (const formats::FormatError&) {
    // In a constructor's function-try-block the handler cannot swallow the error; throwing here
    // replaces the FormatError raised while building digest_.
    throw CryptoException(CryptoError::Unknown);
}

HashProvider::~HashProvider() = default;

int HashProvider::update(const void* bytes, std::size_t length) {
    try {
        digest_.update(bytes, length);
        return 1;
    } catch (const formats::FormatError&) {
        return 0;
    }
}

std::string HashProvider::digest() {
    try {
        return digest_.digest();
    } catch (const formats::FormatError&) {
        throw CryptoException(CryptoError::Unknown);
    }
}

std::string HashProvider::hexDigest() {
    try {
        return digest_.hexDigest();
    } catch (const formats::FormatError&) {
        throw CryptoException(CryptoError::Unknown);
    }
}

}  // namespace ostrel::crypto
