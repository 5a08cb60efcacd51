/*
 * Allocates BSTRs on the C heap as an 8-byte header (padding, then the 32-bit byte count),
 * followed by the characters and a 2-byte NUL. They are freed by stepping back over that same
 * header.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace ostrel::com {

namespace {
// The prefix sits right before the characters; keep the characters 8-byte aligned as Windows
// does by allocating 4 bytes of padding ahead of the prefix.
constexpr std::size_t kHeader = 8;

std::uint32_t* prefixOf(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - 4);
}
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Caps length so the byte count and the whole block fit in 32 bits; a length of 3 gives a
    // prefix of 6 and a 16-byte block.
    if (length > (std::numeric_limits<std::uint32_t>::max() - kHeader - 2) / 2)
        return nullptr;
    std::size_t bytes = static_cast<std::size_t>(length) * 2;
    char* block = static_cast<char*>(std::malloc(kHeader + bytes + 2));
    if (!block)
        return nullptr;
    BSTR text16 = reinterpret_cast<BSTR>(block + kHeader);
    *prefixOf(text16) = static_cast<std::uint32_t>(bytes);
    if (text)
        std::memcpy(text16, text, bytes);
    else
        std::memset(text16, 0, bytes);
    text16[length] = 0;
    return text16;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    // The length stops at the first NUL, so a string with embedded NULs needs SysAllocStringLen.
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(reinterpret_cast<char*>(text) - kHeader);
}

UINT SysStringByteLen(BSTR text) {
    return text ? *prefixOf(text) : 0;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / 2;
}

bool SysReAllocString(BSTR* slot, const OLECHAR* text) {
    if (!slot)
        return false;
    // A null text frees the slot and leaves it null. Only a failed copy of non-null text leaves
    // the slot untouched.
    BSTR copy = SysAllocString(text);
    if (text && !copy)
        return false;
    SysFreeString(*slot);
    *slot = copy;
    return true;
}

}  // namespace ostrel::com
