#pragma once

#include <cstddef>
#include <string>

namespace ostrel::formats {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) both ways: the writer of a
// signature and its reader share the one form.
std::string base64Encode(const void* bytes, std::size_t length);
// Accepts exactly what base64Encode writes (no spaces, no line breaks); raises FormatError
// (MalformedBase64) for anything else.
std::string base64Decode(const std::string& text);

}  // namespace ostrel::formats
