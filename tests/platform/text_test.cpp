#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

#include "platform/text/charset.h"
#include "platform/text/utf.h"

using namespace ostrel::text;

TEST(Text, LocaleCharsetReplacesWhatItLacks) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(toLocal(L"ab\u00e9c\U0001F600"), "ab?c?");
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_EQ(toLocal(L"/tmp/caf\u00e9"), "/tmp/caf\xC3\xA9");
    EXPECT_EQ(fromLocal("/tmp/caf\xC3\xA9"), L"/tmp/caf\u00e9");
    EXPECT_EQ(fromLocal("a\xFF"
                        "b"),
              L"a?b");
    std::setlocale(LC_ALL, "C");
}

TEST(Text, Utf16AndUtf8RoundTrips) {
    const std::wstring samples[] = {L"", L"plain", L"caf\u00e9", L"\u65e5\u672c", L"\U0001F600x"};
    for (const auto& s : samples) {
        EXPECT_EQ(fromUtf16(toUtf16(s)), s);
        EXPECT_EQ(fromUtf8(toUtf8(s)), s);
        EXPECT_EQ(utf16ToUtf8(toUtf16(s)), toUtf8(s));
        EXPECT_EQ(utf8ToUtf16(toUtf8(s)), toUtf16(s));
    }
    EXPECT_EQ(toUtf16(L"\U0001F600"), std::u16string(u"\xD83D\xDE00"));
    EXPECT_EQ(fromUtf8("a\xE6\x97"), L"a\uFFFD\uFFFD");  // truncated sequence
}

TEST(Text, RegSzBytes) {
    auto b = toUtf16LeBytes(std::wstring(40, L'f'));
    EXPECT_EQ(b.size(), 82u);
    EXPECT_EQ(b[80], 0);
    EXPECT_EQ(b[81], 0);
    const std::uint8_t raw[] = {'a', 0, 'b', 0, 0, 0, 'c', 0};
    EXPECT_EQ(fromUtf16LeBytes(raw, sizeof raw), L"ab");
    EXPECT_EQ(fromUtf16LeBytes(raw, 3), L"a");  // odd last byte ignored
}

// Overlong forms, surrogates and values above U+10FFFF are no characters: every decoder refuses
// them byte by byte, so an overlong "/" or "\" can never appear after a check made on bytes.
TEST(Text, Utf8DecodersRefuseWhatIsNoCharacter) {
    struct Case {
        std::string bytes;
        std::wstring decoded;
    };
    const std::wstring r(1, L'\uFFFD');
    const Case refused[] = {
        {"a\xC0\xAF"
         "b",
         L"a" + r + r + L"b"},                        // overlong "/"
        {"\xC1\x9C", r + r},                          // overlong "\"
        {"\xE0\x80\xAF", r + r + r},                  // three-byte overlong "/"
        {"\xF0\x80\x80\xAF", r + r + r + r},          // four-byte overlong "/"
        {"\xED\xA0\x80x", r + r + r + L"x"},          // lone high surrogate
        {"\xED\xBF\xBF", r + r + r},                  // lone low surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},          // U+110000
        {"\xF8\x88\x80\x80\x80", r + r + r + r + r},  // five-byte form
        {"\xFF\xFE", r + r},                          // no lead byte
    };
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    for (const Case& c : refused) {
        EXPECT_FALSE(isUtf8(c.bytes)) << c.bytes;
        EXPECT_FALSE(fromUtf8Exact(c.bytes)) << c.bytes;
        EXPECT_EQ(fromUtf8(c.bytes), c.decoded) << c.bytes;
        EXPECT_EQ(utf8ToUtf16(c.bytes), toUtf16(c.decoded)) << c.bytes;
        EXPECT_EQ(toValidUtf8(c.bytes), toUtf8(c.decoded)) << c.bytes;
        std::wstring local = c.decoded;
        std::replace(local.begin(), local.end(), L'\uFFFD', L'?');
        EXPECT_EQ(fromLocal(c.bytes), local) << c.bytes;
    }
    // The edges of what is well-formed still decode exactly.
    const std::string accepted[] = {"\xC2\x80",     "\xED\x9F\xBF",     "\xEE\x80\x80",
                                    "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    for (const std::string& bytes : accepted) {
        EXPECT_TRUE(isUtf8(bytes)) << bytes;
        ASSERT_TRUE(fromUtf8Exact(bytes)) << bytes;
        EXPECT_EQ(toUtf8(*fromUtf8Exact(bytes)), bytes);
        EXPECT_EQ(toLocal(fromLocal(bytes)), bytes);
    }
    std::setlocale(LC_ALL, "C");
}

// What the encoders write always decodes again: a lone surrogate (which UTF-16 text may carry)
// and a value above U+10FFFF become U+FFFD in UTF-8 and "?" in the locale charset.
TEST(Text, EncodersWriteOnlyCharacters) {
    const std::wstring hostile{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(toUtf8(hostile), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(u"a\xDC00"), "a\xEF\xBF\xBD");
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_EQ(toLocal(hostile), "a??");
    std::setlocale(LC_ALL, "C");
}
