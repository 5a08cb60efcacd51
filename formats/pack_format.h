// The layout of the PACK file, shared by its writer (the report package) and every reader:
//   "PACK" 0 0                      6 bytes of magic
//   N                               the encrypted secret's length, 32-bit little-endian
//   N bytes                         the 20-byte symmetric secret, RSA-encrypted (PKCS #1 v1.5)
//                                   with the report server's public key
//   the rest                        the zip package, Blowfish-CFB64 under the secret's first
//                                   16 bytes and the build's IV
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/text/byte_order.h"

namespace ostrel::formats::pack {

inline constexpr std::array<std::uint8_t, 6> kMagic = {'P', 'A', 'C', 'K', 0, 0};
// Magic and secret length: the bytes before the encrypted secret.
inline constexpr std::size_t kHeaderSize = kMagic.size() + 4;
// The length of the plain symmetric secret (a SHA-1 digest).
inline constexpr std::size_t kSecretLength = 20;

using Header = std::array<std::uint8_t, kHeaderSize>;

constexpr Header header(std::uint32_t encryptedSecretLength) {
    Header bytes{};
    for (std::size_t i = 0; i < kMagic.size(); ++i)
        bytes[i] = kMagic[i];
    const auto length = ostrel::text::le32Bytes(encryptedSecretLength);
    for (std::size_t i = 0; i < length.size(); ++i)
        bytes[kMagic.size() + i] = length[i];
    return bytes;
}

constexpr bool hasMagic(const Header& bytes) {
    for (std::size_t i = 0; i < kMagic.size(); ++i) {
        if (bytes[i] != kMagic[i])
            return false;
    }
    return true;
}

constexpr std::uint32_t encryptedSecretLength(const Header& bytes) {
    return ostrel::text::readLe32(bytes.data() + kMagic.size());
}

}  // namespace ostrel::formats::pack
