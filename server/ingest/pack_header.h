// The one place where the server takes the PACK file's layout from the product's format header.
#pragma once

#include <cstdint>

#include "faultpost/report/pack_format.h"

namespace ostrel::server::pack {

using faultpost::pack::encryptedSecretLength;
using faultpost::pack::hasMagic;
using faultpost::pack::Header;
using faultpost::pack::kHeaderSize;

// The encrypted secret is as long as the server key's modulus: RSA keys of 512 to 16384 bits.
inline constexpr std::uint32_t kMinSecretLength = 64;
inline constexpr std::uint32_t kMaxSecretLength = 2048;

}  // namespace ostrel::server::pack
