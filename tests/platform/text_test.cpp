#include <gtest/gtest.h>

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
