#include "platform/text/utf.h"

#include "platform/text/byte_order.h"

namespace ostrel::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else if (c > 0x10FFFF) {
        out.push_back(static_cast<char16_t>(kReplacement));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

template <typename Sink>
void decodeUtf16(std::u16string_view in, Sink sink) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        sink(c);  // a lone surrogate is passed on as it is, like Windows does
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        appendUtf8(out, kReplacement);
    }
}

template <typename Sink>
void decodeUtf8(std::string_view in, Sink sink) {
    std::size_t i = 0;
    while (i < in.size()) {
        auto b = static_cast<unsigned char>(in[i]);
        std::size_t extra = b < 0x80           ? 0
                            : (b >> 5) == 0x6  ? 1
                            : (b >> 4) == 0xE  ? 2
                            : (b >> 3) == 0x1E ? 3
                                               : 9;
        if (extra == 9 || (extra > 0 && i + extra >= in.size())) {
            sink(kReplacement);  // stray or truncated sequence
            ++i;
            continue;
        }
        char32_t c = extra == 0   ? b
                     : extra == 1 ? (b & 0x1F)
                     : extra == 2 ? (b & 0x0F)
                                  : (b & 0x07);
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(in[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            sink(kReplacement);
            ++i;
            continue;
        }
        sink(c);
        i += extra + 1;
    }
}

}  // namespace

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
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = readLe16(data + i);
        if (c == 0)
            break;
        u.push_back(c);
    }
    return fromUtf16(u);
}

}  // namespace ostrel::text
