/*
 * Converts wide text, whose wchar_t holds a whole code point, to and from UTF-16 and UTF-8, and
 * between UTF-16 and UTF-8 directly. Decoders hand each code point to a sink lambda and encoders
 * append it to a string, so utf16ToUtf8, utf8ToUtf16 and toValidUtf8 chain a decoder into an
 * encoder with no wide string in between. decodeUtf8Sequence is the one validator behind
 * decodeUtf8 and isUtf8, so the lenient and strict paths accept exactly the same sequences.
 */
#include "platform/text/utf.h"

#include "platform/text/byte_order.h"

namespace ostrel::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

constexpr bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
// 0xDE00. Code points below 0x10000, lone surrogates included, take the last branch as one unit.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000 && c <= kMaxCodePoint) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else if (c > kMaxCodePoint) {
        out.push_back(static_cast<char16_t>(kReplacement));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

template <typename Sink>
void decodeUtf16(std::u16string_view in, Sink sink) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // A high surrogate pairs only with a low one directly after it; the i + 1 < in.size()
        // check keeps a high surrogate at the end from reading past the view.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            // Reverses appendUtf16: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
            // the ++i skips the low unit just used.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        sink(c);  // a lone surrogate is passed on as it is, like Windows does
    }
}

// A lone surrogate (which UTF-16 text may carry) has no UTF-8 form: it becomes U+FFFD, so what
// this writes always decodes again.
void appendUtf8(std::string& out, char32_t c) {
    if (isSurrogate(c) || c > kMaxCodePoint)
        c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Each byte that does not start a well-formed sequence becomes one U+FFFD.
template <typename Sink>
void decodeUtf8(std::string_view in, Sink sink) {
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t c = 0;
        // in.substr(i) is never empty here because i < in.size(), which decodeUtf8Sequence needs
        // since it reads in[0] unchecked.
        const std::size_t length = decodeUtf8Sequence(in.substr(i), c);
        sink(length == 0 ? kReplacement : c);
        // A bad byte advances only one byte so the next is tried as a fresh lead: E2 28 A1 gives
        // U+FFFD, "(" and U+FFFD.
        i += length == 0 ? 1 : length;
    }
}

}  // namespace

// Length of the well-formed UTF-8 sequence at the start of `in` and its code point; 0 when the
// bytes there are not one. Overlong forms are refused because they are how a "/" or "\" hides
// from a check made on bytes ("C0 AF" would otherwise turn into "/" after the check); surrogates
// and values above U+10FFFF are no characters at all.
std::size_t decodeUtf8Sequence(std::string_view in, char32_t& c) {
    const auto lead = static_cast<unsigned char>(in[0]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        // The minimum for each length refuses overlong forms: C0 AF builds 0x2F, below 0x80, so
        // the function returns 0.
        length = 2, minimum = 0x80, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the view returns 0; decodeUtf8 then replaces the lead and
    // each continuation byte after it with one U+FFFD apiece.
    if (in.size() < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(in[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // F4 90 80 80 builds 0x110000 and ED A0 80 builds 0xD800; both are refused here, after every
    // continuation byte has been checked.
    if (c < minimum || c > kMaxCodePoint || isSurrogate(c))
        return 0;
    return length;
}

std::u16string toUtf16(std::wstring_view wide) {
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t c : wide)
        appendUtf16(out, static_cast<char32_t>(c));
    return out;
}

std::wstring fromUtf16(std::u16string_view utf16) {
    std::wstring out;
    out.reserve(utf16.size());
    decodeUtf16(utf16, [&](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
    return out;
}

std::string toUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t c : wide)
        appendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring fromUtf8(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    decodeUtf8(utf8, [&](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
    return out;
}

bool isUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8Sequence(bytes.substr(i), c);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// The bytes are walked twice, but once isUtf8 succeeds fromUtf8 meets no invalid byte and so
// writes no U+FFFD.
std::optional<std::wstring> fromUtf8Exact(std::string_view utf8) {
    if (!isUtf8(utf8))
        return std::nullopt;
    return fromUtf8(utf8);
}

std::string toValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // A well-formed sequence decodes and re-encodes to the same bytes, so only bytes that do not
    // decode change.
    decodeUtf8(bytes, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    decodeUtf16(utf16, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    decodeUtf8(utf8, [&](char32_t c) { appendUtf16(out, c); });
    return out;
}

std::vector<std::uint8_t> toUtf16LeBytes(std::wstring_view wide, bool terminate) {
    // With terminate, the NUL unit is added after conversion, so the bytes end in two zeros.
    std::u16string u = toUtf16(wide);
    if (terminate)
        u.push_back(u'\0');
    std::vector<std::uint8_t> out;
    out.reserve(u.size() * 2);
    for (char16_t c : u) {
        const auto bytes = le16Bytes(c);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::wstring fromUtf16LeBytes(const std::uint8_t* data, std::size_t size) {
    std::u16string u;
    // Pairs are read while two bytes remain: with size 5 the units at offsets 0 and 2 are read and
    // byte 4 is left out.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = readLe16(data + i);
        if (c == 0)
            break;
        u.push_back(c);
    }
    return fromUtf16(u);
}

}  // namespace ostrel::text
