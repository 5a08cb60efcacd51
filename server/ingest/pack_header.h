// The one place where the server takes the PACK file's layout from the product's format header.
#pragma once

#include <cstdint>

#include "formats/pack_format.h"

namespace ostrel::server::pack {

using ostrel::formats::pack::encryptedSecretLength;
using ostrel::formats::pack::hasMagic;
using ostrel::formats::pack::Header;
using ostrel::formats::pack::kHeaderSize;

// The encrypted secret is as long as the server key's modulus: RSA keys of 512 to 16384 bits.
inline constexpr std::uint32_t kMinSecretLength = 64;
inline constexpr std::uint32_t kMaxSecretLength = 2048;

}  // namespace ostrel::server::pack
