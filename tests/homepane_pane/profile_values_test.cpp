/*
 * Checks the pane's profile-value functions against the test process's own profile database. Each
 * test either writes through the pane and inspects the raw bytes with Seed, or seeds raw bytes
 * with Seed and reads them back through the pane. The cases cover absent values, empty text and
 * values of the wrong length.
 */
#include <gtest/gtest.h>

#include "homepane/pane/profile_database.h"
#include "homepane/pane/profile_values.h"
#include "homepane/pane/value_parsers.h"
#include "tests/homepane_pane/test_env.h"

namespace {

using namespace homepane;

class ProfileValuesTest : public ::testing::Test {
  protected:
    // Opens the pane's connection once for the suite, before any test runs; each test's Seed opens
    // a separate store on the same database file.
    static void SetUpTestSuite() { ProfileDatabase::Instance().Open(); }
    Seed seed_;
};

TEST_F(ProfileValuesTest, WriteTextPropertyStoresCharactersAndNul) {
    const std::wstring key = L"<application id=\"w\"/>";
    WriteTextProperty(key, PublicDocumentation(), L"abc");
    // "abc" is stored as UTF-16LE code units plus a two-byte NUL: 3 × 2 + 2 = 8 bytes, at id 910.
    EXPECT_EQ(seed_.Get(key, 910), (std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
    EXPECT_EQ(ReadTextProperty(key, PublicDocumentation()), L"abc");
    // Empty text is kept as a zero-length value rather than removed, and it reads back as an empty
    // string, not as absent.
    WriteTextProperty(key, PublicDocumentation(), L"");
    EXPECT_TRUE(seed_.Has(key, 910));
    EXPECT_TRUE(seed_.Get(key, 910).empty());
    EXPECT_EQ(ReadTextProperty(key, PublicDocumentation()), L"");
}

TEST_F(ProfileValuesTest, ReadsReportAbsenceAndBadFormat) {
    const std::wstring key = L"<application id=\"r\"/>";
    // With nothing stored, both readers return nullopt instead of throwing.
    EXPECT_EQ(ReadTextProperty(key, PublicDocumentation()), std::nullopt);
    EXPECT_EQ(ReadUnsignedProperty(key, CommunityProgramId()), std::nullopt);
    // Two bytes cannot be an unsigned value, which needs exactly four, so the read throws instead
    // of returning nullopt.
    seed_.Bytes(key, 950, {1, 0});
    EXPECT_THROW(ReadUnsignedProperty(key, CommunityProgramId()),
                 template_data_parser<unsigned int>::bad_format_exception);
    // A single byte is an odd length for UTF-16 text.
    seed_.Bytes(key, 910, {'x'});
    EXPECT_THROW(ReadTextProperty(key, PublicDocumentation()),
                 string_data_parser::bad_format_exception);
}

TEST_F(ProfileValuesTest, CommunityRecord) {
    const std::wstring app = L"<application id=\"c\"/>";
    // With nothing stored, the record still comes back, with zero numbers and empty text.
    const auto none = ReadCommunityInfo(app);
    EXPECT_EQ(none.programId, 0u);
    EXPECT_EQ(none.contributor, L"");

    // Seed returns itself, so the five fields of one application chain; Uint stores four
    // little-endian bytes and Text stores UTF-16LE with a NUL.
    seed_.Uint(app, 950, 4711)
        .Uint(app, 951, 12)
        .Text(app, 952, u"Contributor Ann")
        .Text(app, 953, u"first")
        .Text(app, 954, u"ann@community");
    const auto info = ReadCommunityInfo(app);
    EXPECT_EQ(info.programId, 4711u);
    EXPECT_EQ(info.revisionNumber, 12u);
    EXPECT_EQ(info.contributor, L"Contributor Ann");
    EXPECT_EQ(info.revisionDescription, L"first");
    EXPECT_EQ(info.contributorAccount, L"ann@community");

    // One field of the wrong length makes the whole record read throw, though the other four are
    // still valid.
    seed_.Bytes(app, 951, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_THROW(ReadCommunityInfo(app), template_data_parser<unsigned int>::bad_format_exception);
}

TEST(TransactionException, Codes) {
    EXPECT_EQ(transaction_exception(kOpenFailed).code, 19);
    EXPECT_EQ(transaction_exception(kOperationFailed).code, 8);
    // Built from a bare number, the exception carries that code and leaves its text empty.
    EXPECT_TRUE(transaction_exception(8).text.empty());
}

}  // namespace
