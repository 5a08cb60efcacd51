// Hexadecimal digits: digests are written as 40 lower-case digits, registry data as two-digit
// bytes, identifiers and IVs are read back from either case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ostrel::text {

// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The lower-case digit of a value 0-15.
constexpr char hexDigit(unsigned value) {
    return "0123456789abcdef"[value & 0xF];
}

// Two lower-case digits per byte, most significant nibble first.
inline std::string hexEncode(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += hexDigit(bytes[i] >> 4);
        out += hexDigit(bytes[i]);
    }
    return out;
}

}  // namespace ostrel::text
