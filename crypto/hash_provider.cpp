#include "crypto/hash_provider.h"

#include "crypto/crypto_exception.h"
#include "crypto/crypto_library.h"
#include "platform/text/hex.h"

namespace ostrel::crypto {

HashProvider::HashProvider() : context_(EVP_MD_CTX_new()) {
    ossl::Md md = CryptoLibrary::instance().sha1();
    if (!context_ || EVP_DigestInit_ex2(context_.get(), md.get(), nullptr) != 1) {
        throw CryptoException(CryptoError::Unknown);
    }
}

HashProvider::~HashProvider() = default;

int HashProvider::update(const void* bytes, std::size_t length) {
    return EVP_DigestUpdate(context_.get(), bytes, length);
}

std::string HashProvider::digest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), md, &size) != 1) {
        throw CryptoException(CryptoError::Unknown);
    }
    return std::string(reinterpret_cast<const char*>(md), size);
}

std::string HashProvider::hexDigest() {
    const std::string bytes = digest();
    return ostrel::text::hexEncode(bytes.data(), bytes.size());
}

}  // namespace ostrel::crypto
