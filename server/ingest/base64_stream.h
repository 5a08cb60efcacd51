// Standard base64 (RFC 4648, "=" padding) decoded piece by piece as text arrives, so that a
// report of any size passes through a fixed amount of memory. White space between characters
// is skipped; anything else outside the alphabet, or data after the padding, is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrel::server {

class Base64Stream {
  public:
    // Appends the bytes decoded from `text` to `out` (cleared first); false when the text is
    // not base64.
    bool decode(std::string_view text, std::vector<std::uint8_t>& out);
    // True when the text so far ends on a whole group of four characters.
    bool complete() const { return filled_ == 0; }

  private:
    const char* decodeWholeGroups(const char* next, const char* end, std::uint8_t*& write);
    bool decodeOne(char c, std::uint8_t*& write);

    std::uint32_t quad_ = 0;
    int filled_ = 0;
    int padding_ = 0;
    bool ended_ = false;
};

}  // namespace ostrel::server
