// Little-endian integers in byte buffers: the registry's REG_DWORD and REG_QWORD data, UTF-16LE
// text, GUID bytes, the PACK header and the profile database's unsigned values all store numbers
// least significant byte first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel::text {

// The 32-bit number stored little-endian in the 4 bytes at `bytes`.
constexpr std::uint32_t readLe32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The 16-bit number stored little-endian in the 2 bytes at `bytes`.
constexpr std::uint16_t readLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// The 4 bytes of `value`, least significant first.
constexpr std::array<std::uint8_t, 4> le32Bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The 2 bytes of `value`, least significant first.
constexpr std::array<std::uint8_t, 2> le16Bytes(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

// Appends the 4 bytes of `value`, least significant first.
inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const auto bytes = le32Bytes(value);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Appends the 8 bytes of `value`, least significant first (REG_QWORD data).
inline void appendLe64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    appendLe32(out, static_cast<std::uint32_t>(value));
    appendLe32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace ostrel::text
