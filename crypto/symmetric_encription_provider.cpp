/*
 * Encrypts a stream with Blowfish through one OpenSSL cipher context that the constructor sets up
 * with the key and an 8-byte IV, by default the one parsed from the build settings. encrypt then
 * runs once per piece; in CBC mode each piece is padded and closed on its own.
 */
#include "crypto/symmetric_encription_provider.h"

#include <algorithm>
#include <climits>
#include <string>

#include "crypto/crypto_exception.h"
#include "crypto/crypto_library.h"
#include "crypto/symmetric_key.h"
#include "ostrel/build_settings.h"
#include "platform/text/hex.h"

namespace ostrel::crypto {

namespace {
constexpr std::size_t kBlowfishKeyLength = 16;
}  // namespace

bool parseIv(std::string_view hex, std::array<unsigned char, 8>& iv) {
    if (hex.size() != 2 * iv.size())
        return false;
    for (std::size_t i = 0; i < iv.size(); ++i) {
        int hi = ostrel::text::hexDigitValue(hex[2 * i]);
        int lo = ostrel::text::hexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // Two digits make one byte, high digit first: "a5" gives 10 << 4 | 5 = 165. A bad digit
        // returns false with the bytes before it already written.
        iv[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

std::array<unsigned char, 8> cipherIv() {
    std::array<unsigned char, 8> iv{};
    parseIv(ostrel::build::kCipherIvHex, iv);  // checked when the build is configured
    return iv;
}

SymmetricEncriptionProvider::SymmetricEncriptionProvider(const SymmetricKey& key, CipherMode mode)
    : SymmetricEncriptionProvider(key, mode, cipherIv()) {}

SymmetricEncriptionProvider::SymmetricEncriptionProvider(const SymmetricKey& key, CipherMode mode,
                                                         const std::array<unsigned char, 8>& iv)
    : context_(EVP_CIPHER_CTX_new()), mode_(mode) {
    ossl::Cipher cipher = CryptoLibrary::instance().blowfish(mode);
    // Blowfish takes its default 16-byte key; a shorter key is padded with zeros rather than
    // read past its end.
    unsigned char keyBytes[kBlowfishKeyLength] = {};
    // A 20-byte key from SymmetricKey() is cut to its first 16 bytes; a 10-byte key fills 10 and
    // leaves 6 zeros.
    const std::size_t n = static_cast<std::size_t>(key.length()) < kBlowfishKeyLength
                              ? static_cast<std::size_t>(key.length())
                              : kBlowfishKeyLength;
    std::copy(key.data(), key.data() + n, keyBytes);
    const int ok = context_ != nullptr && EVP_EncryptInit_ex2(context_.get(), cipher.get(),
                                                              keyBytes, iv.data(), nullptr) == 1;
    // Wiped before the possible throw below, so the key copy on the stack is cleared on both
    // paths.
    OPENSSL_cleanse(keyBytes, sizeof keyBytes);
    if (!ok)
        throw CryptoException(CryptoError::Unknown);
}

SymmetricEncriptionProvider::~SymmetricEncriptionProvider() = default;

std::size_t SymmetricEncriptionProvider::encrypt(const void* input, std::size_t length,
                                                 unsigned char* output) {
    // Returns before touching the context, so an empty CBC piece gets no padding block.
    if (length == 0)
        return 0;
    // The length is cast to int for OpenSSL, and CBC may add up to 8 padding bytes to the int
    // count written.
    if (length > static_cast<std::size_t>(INT_MAX - 8)) {
        throw CryptoException(CryptoError::Unknown);
    }
    int written = 0;
    if (EVP_EncryptUpdate(context_.get(), output, &written,
                          static_cast<const unsigned char*>(input),
                          static_cast<int>(length)) != 1) {
        throw CryptoException(CryptoError::Unknown);
    }
    // CFB is a stream mode whose finish writes nothing; CBC closes every call with a padded block.
    if (mode_ == CipherMode::Cbc) {
        // With CBC, 13 input bytes give 8 from the update and a padded final block of 8, 16 in
        // all; 16 input bytes give 16 plus a whole padding block, 24.
        int tail = 0;
        if (EVP_EncryptFinal_ex(context_.get(), output + written, &tail) != 1) {
            throw CryptoException(CryptoError::Unknown);
        }
        written += tail;
    }
    return static_cast<std::size_t>(written);
}

}  // namespace ostrel::crypto
