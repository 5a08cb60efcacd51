/*
 * Converts a Guid between its fields, its 16 in-memory bytes and the braced upper-case hex text,
 * and makes random version-4 GUIDs. parse() checks the braces and the four dashes, collects the 32
 * hex digits, then reads each field from them in order; the wide overload narrows ASCII text first
 * and reuses it. newGuid() fills 16 bytes from getrandom, stamps the version and variant bits,
 * then loads the fields big-endian from those bytes.
 */
#include "platform/system/guid.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include "platform/text/byte_order.h"
#include "platform/text/hex.h"

namespace ostrel {

std::array<std::uint8_t, 16> Guid::bytes() const {
    std::array<std::uint8_t, 16> b{};
    const auto data1 = text::le32Bytes(Data1);
    const auto data2 = text::le16Bytes(Data2);
    const auto data3 = text::le16Bytes(Data3);
    auto out = std::copy(data1.begin(), data1.end(), b.begin());
    out = std::copy(data2.begin(), data2.end(), out);
    out = std::copy(data3.begin(), data3.end(), out);
    std::copy(std::begin(Data4), std::end(Data4), out);
    return b;
}

std::string Guid::toString() const {
    char buf[40];
    // The braced form is 38 characters, so with its terminator it fits in 40.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(Data1), Data2, Data3, Data4[0], Data4[1], Data4[2],
                  Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return buf;
}

std::wstring Guid::toWString() const {
    std::string s = toString();
    return std::wstring(s.begin(), s.end());
}

std::optional<Guid> Guid::parse(std::string_view t) {
    // {8-4-4-4-12}
    if (t.size() != 38 || t.front() != '{' || t.back() != '}')
        return std::nullopt;
    // t now holds the 36 characters between the braces, with dashes expected at 8, 13, 18 and 23.
    t = t.substr(1, 36);
    if (t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return std::nullopt;
    std::string hex;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        if (text::hexDigitValue(t[i]) < 0)
            return std::nullopt;
        hex.push_back(t[i]);
    }
    // Reads `len` digits of the dash-free string as one big-endian number, e.g. "00FF" gives 255;
    // Data1 takes digits 0 to 7, Data2 8 to 11, Data3 12 to 15, and each Data4 byte a pair from 16
    // on.
    auto field = [&](std::size_t pos, std::size_t len) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < len; ++i)
            v = (v << 4) | static_cast<unsigned>(text::hexDigitValue(hex[pos + i]));
        return v;
    };
    Guid g;
    g.Data1 = static_cast<std::uint32_t>(field(0, 8));
    g.Data2 = static_cast<std::uint16_t>(field(8, 4));
    g.Data3 = static_cast<std::uint16_t>(field(12, 4));
    for (std::size_t i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<std::uint8_t>(field(16 + 2 * i, 2));
    return g;
}

std::optional<Guid> Guid::parse(std::wstring_view text) {
    std::string narrow;
    for (wchar_t c : text) {
        // A character outside ASCII can be neither brace, dash nor hex digit, so the text is
        // rejected before narrowing.
        if (c < 0 || c > 0x7F)
            return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    return parse(std::string_view(narrow));
}

namespace sys {

Guid newGuid() {
    std::array<std::uint8_t, 16> r{};
    std::size_t got = 0;
    int attempts = 0;
    while (got < r.size()) {
        ssize_t n = getrandom(r.data() + got, r.size() - got, 0);
        if (n < 0) {
            // An interrupted call is retried at most 99 times; any other error throws at once.
            if (errno == EINTR && ++attempts < 100)
                continue;
            throw GuidError(GuidFailure::NoRandomBytes,
                                L"no random bytes available for a new GUID");
        }
        // A short read keeps what it got and asks only for the rest.
        got += static_cast<std::size_t>(n);
    }
    r[6] = static_cast<std::uint8_t>((r[6] & 0x0F) | 0x40);  // version 4
    r[8] = static_cast<std::uint8_t>((r[8] & 0x3F) | 0x80);  // RFC 4122 variant
    Guid g;
    // The bytes load most significant first, so the text shows them in drawn order and the version
    // 4 becomes the first digit of the third group.
    g.Data1 = static_cast<std::uint32_t>(r[0]) << 24 | static_cast<std::uint32_t>(r[1]) << 16 |
              static_cast<std::uint32_t>(r[2]) << 8 | r[3];
    g.Data2 = static_cast<std::uint16_t>(r[4] << 8 | r[5]);
    g.Data3 = static_cast<std::uint16_t>(r[6] << 8 | r[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = r[8 + i];
    return g;
}

}  // namespace sys
}  // namespace ostrel
