/*
 * Checks the two value codecs directly. Text is encoded as UTF-16LE with a two-byte NUL, and empty
 * text as no bytes at all; it is decoded with strict checks. Unsigned values are exactly four
 * little-endian bytes. Parse takes a ProfileValue built from raw bytes, and Format returns bytes.
 */
#include <gtest/gtest.h>

#include "homepane/pane/value_parsers.h"

namespace {

using homepane::string_data_parser;
using UintParser = homepane::template_data_parser<unsigned int>;

// length is set to the byte count, so each case varies only the bytes.
ProfileValue Bytes(std::vector<std::uint8_t> data) {
    ProfileValue v;
    v.length = static_cast<std::int32_t>(data.size());
    v.data = std::move(data);
    return v;
}

TEST(StringDataParser, Encodes) {
    EXPECT_EQ(string_data_parser::Format(L"abc"),
              (std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
    EXPECT_TRUE(string_data_parser::Format(L"").empty());
    // A code unit above 0xFF is written low byte first: 0x20AC becomes AC 20.
    EXPECT_EQ(string_data_parser::Format(L"\x20AC"), (std::vector<std::uint8_t>{0xAC, 0x20, 0, 0}));
    // Beyond the basic plane: a surrogate pair.
    EXPECT_EQ(string_data_parser::Format(L"\U0001F600"),
              (std::vector<std::uint8_t>{0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
}

TEST(StringDataParser, Decodes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::wstring text;
    };
    // Decoding accepts both a missing final NUL and a bare NUL.
    const Case good[] = {
        {{}, L""},
        {{'a', 0, 'b', 0, 'c', 0, 0, 0}, L"abc"},
        {{'a', 0, 'b', 0}, L"ab"},                          // no final NUL: all characters
        {{'a', 0, '\t', 0, '\r', 0, '\n', 0}, L"a\t\r\n"},  // white space is fine
        {{0, 0}, L""},                                      // just the NUL
        {{0xE9, 0, 0x2D, 0x4E, 0, 0}, L"\x00e9\x4e2d"},
        {{0x3D, 0xD8, 0x00, 0xDE, 0, 0}, L"\U0001F600"},
    };
    for (const auto& c : good) {
        EXPECT_EQ(string_data_parser::Parse(Bytes(c.bytes)), c.text);
    }
    // Rejected: odd byte counts, control characters such as 0x01 and 0x1B (tab, CR and LF pass
    // above), an inner NUL, and unpaired surrogates.
    const std::vector<std::uint8_t> bad[] = {
        {'a'},                         // odd length
        {'a', 0, 'b'},                 // odd length
        {'a', 0, 1, 0, 'b', 0, 0, 0},  // control character
        {'a', 0, 0, 0, 'b', 0, 0, 0},  // NUL before the end
        {'a', 0, 0x1B, 0},             // control character last
        {0x3D, 0xD8, 'a', 0},          // half a surrogate pair
        {0x00, 0xDE, 0, 0},            // a lone low surrogate
    };
    for (const auto& b : bad) {
        EXPECT_THROW(string_data_parser::Parse(Bytes(b)), string_data_parser::bad_format_exception);
    }
}

TEST(UnsignedParser, ExactlyFourLittleEndianBytes) {
    EXPECT_EQ(UintParser::Parse(Bytes({0x04, 0x03, 0x02, 0x01})), 0x01020304u);
    EXPECT_EQ(UintParser::Parse(Bytes({0xFF, 0xFF, 0xFF, 0xFF})), 0xFFFFFFFFu);
    EXPECT_EQ(UintParser::Format(0x01020304u), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    // Lengths 0 to 3, 5 and 8 all fail, so a longer value is not cut down to four bytes.
    for (std::size_t n : {0u, 1u, 2u, 3u, 5u, 8u}) {
        EXPECT_THROW(UintParser::Parse(Bytes(std::vector<std::uint8_t>(n, 1))),
                     UintParser::bad_format_exception)
            << n << " bytes";
    }
}

}  // namespace
