// UTF-16 and UTF-8 conversions of wide text (wchar_t holds UTF-32 on Linux).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::text {

std::u16string toUtf16(std::wstring_view wide);
std::wstring fromUtf16(std::u16string_view utf16);

// UTF-8 here is the well-formed kind only: no overlong forms, no surrogates, nothing above
// U+10FFFF. Decoding turns each byte that does not start such a sequence into U+FFFD, and encoding
// turns a lone surrogate into U+FFFD, so what toUtf8 writes always decodes exactly.
std::string toUtf8(std::wstring_view wide);
std::wstring fromUtf8(std::string_view utf8);
// Length of the well-formed UTF-8 sequence at the start of `bytes` (not empty), with its code
// point in `c`; 0 when the bytes there are not one.
std::size_t decodeUtf8Sequence(std::string_view bytes, char32_t& c);
// Whether `bytes` is well-formed UTF-8.
bool isUtf8(std::string_view bytes);
// fromUtf8 where the conversion must be exact: nullopt when `utf8` is not well-formed.
std::optional<std::wstring> fromUtf8Exact(std::string_view utf8);
// The bytes as well-formed UTF-8, with U+FFFD in place of each byte that does not decode.
std::string toValidUtf8(std::string_view bytes);
std::string utf16ToUtf8(std::u16string_view utf16);
std::u16string utf8ToUtf16(std::string_view utf8);

// Windows REG_SZ bytes: UTF-16LE, with a terminating NUL when `terminate` is set.
std::vector<std::uint8_t> toUtf16LeBytes(std::wstring_view wide, bool terminate = true);
// Decodes UTF-16LE bytes up to the first NUL (or the end); an odd last byte is ignored.
std::wstring fromUtf16LeBytes(const std::uint8_t* data, std::size_t size);

}  // namespace ostrel::text
