#pragma once

#include <cstddef>
#include <string>

namespace faultpost {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(const void* bytes, std::size_t length);

}  // namespace faultpost
