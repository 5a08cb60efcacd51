// GUID with the Windows field layout, its "{...}" text form, and fresh random GUIDs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/error.h"

namespace ostrel {

struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend bool operator==(const Guid&, const Guid&) = default;

    // The 16 bytes in their in-memory layout: Data1, Data2, Data3 little-endian, then Data4.
    std::array<std::uint8_t, 16> bytes() const;

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
    std::string toString() const;
    std::wstring toWString() const;

    // Accepts the braced form, upper or lower case; nullopt for anything else.
    static std::optional<Guid> parse(std::string_view text);
    static std::optional<Guid> parse(std::wstring_view text);
};

enum class GuidFailure { NoRandomBytes };
using GuidError = CodedError<GuidFailure>;

namespace sys {
// An RFC 4122 version-4 GUID from the kernel's random source. Throws GuidError when no random
// bytes can be had; never returns undefined bytes.
Guid newGuid();
}  // namespace sys

}  // namespace ostrel
