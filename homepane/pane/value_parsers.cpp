/*
 * Converts profile values between stored bytes and program values: text as little-endian UTF-16
 * and unsigned numbers as four little-endian bytes. Parse checks a value's declared length against
 * its buffer before reading anything. Text must also decode to printable or space characters only.
 * Any stored value that does not fit throws the parser's bad_format_exception.
 */
#include "homepane/pane/value_parsers.h"

#include <cwctype>

#include <span>

#include "platform/text/byte_order.h"
#include "platform/text/unicode_locale.h"
#include "platform/text/utf.h"

namespace homepane {

namespace {

// Uses the Unicode locale when the platform provides one, and the process's current classification
// otherwise.
bool IsPrintOrSpace(char32_t c) {
    const auto wc = static_cast<wint_t>(c);
    // Stored texts are classified by Unicode, not by whatever locale the host process runs in,
    // so a documentation in any language reads the same everywhere.
    if (const locale_t loc = ostrel::text::unicodeLocale()) {
        return iswprint_l(wc, loc) || iswspace_l(wc, loc);
    }
    return std::iswprint(wc) || std::iswspace(wc);
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Only the first length bytes count; a negative length, or one beyond the buffer, yields an empty
// span.
std::span<const std::uint8_t> Bytes(const ProfileValue& value) {
    if (value.length < 0 || static_cast<std::size_t>(value.length) > value.data.size()) {
        return {};
    }
    return {value.data.data(), static_cast<std::size_t>(value.length)};
}

}  // namespace

// Empty text stores no bytes at all, which Parse reads back as empty text.
std::vector<std::uint8_t> string_data_parser::Format(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    return ostrel::text::toUtf16LeBytes(text, true);
}

std::wstring string_data_parser::Parse(const ProfileValue& value) {
    if (value.length == 0) {
        return {};
    }
    if (value.length < 0 || static_cast<std::size_t>(value.length) > value.data.size() ||
        value.length % 2 != 0) {
        throw bad_format_exception();
    }
    const auto bytes = Bytes(value);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(ostrel::text::readLe16(&bytes[i])));
    }
    // Length is non-zero and even here, so there is at least one unit. An interior NUL is not
    // removed and fails the print-or-space check below.
    if (units.back() == u'\0') {
        units.pop_back();  // only the final character may be NUL
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // For example, D83D DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
            throw bad_format_exception();  // half a character
        }
        if (!IsPrintOrSpace(c)) {
            throw bad_format_exception();
        }
    }
    return ostrel::text::fromUtf16(units);
}

std::vector<std::uint8_t> template_data_parser<unsigned int>::Format(unsigned int n) {
    const auto bytes = ostrel::text::le32Bytes(n);
    return {bytes.begin(), bytes.end()};
}

unsigned int template_data_parser<unsigned int>::Parse(const ProfileValue& value) {
    // Exactly four bytes are accepted; 01 00 00 00 reads as 1.
    if (value.length != 4 || value.data.size() < 4) {
        throw bad_format_exception();
    }
    return ostrel::text::readLe32(value.data.data());
}

}  // namespace homepane
