// The six operations of the shared library over real database files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "admin_protocol/admin_protocol.h"
#include "tests/support/temp_stores.h"

using ostrel::test::TempProfileDb;

namespace {

// Releasing after each test makes the next `getProtocol` build a new object, which then opens the
// database that the fixture named.
class ProtocolTest : public ::testing::Test {
  protected:
    void TearDown() override { releaseProtocol(); }
    TempProfileDb db_;
};

// The property used throughout: id 910, type 1.
const ProfileProperty kDoc{L"Public Documentation", 910, 1};

// Builds a value of kDoc whose length matches the bytes. Tests that need a wrong length change it
// afterwards.
ProfileValue Value(std::vector<std::uint8_t> bytes, std::uint32_t flags = 0x4000) {
    ProfileValue v;
    v.name = kDoc.name;
    v.id = kDoc.id;
    v.type = kDoc.type;
    v.length = static_cast<std::int32_t>(bytes.size());
    v.data = std::move(bytes);
    v.flags = flags;
    return v;
}

TEST_F(ProtocolTest, OneObjectUntilReleased) {
    admin_protocol* p = getProtocol();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, getProtocol());
}

// No operation works until `open` has succeeded; each one returns nonzero.
TEST_F(ProtocolTest, OperationsBeforeOpenFail) {
    admin_protocol* p = getProtocol();
    bool b = false;
    std::uint32_t flags = 0;
    ProfileValue v;
    EXPECT_NE(p->isActive(b), 0);
    EXPECT_NE(p->getFlags(L"<a/>", flags), 0);
    EXPECT_NE(p->hasValue(L"<a/>", kDoc, b), 0);
    EXPECT_NE(p->getValue(L"<a/>", kDoc, v), 0);
    EXPECT_NE(p->setValue(L"<a/>", Value({1, 0}), 0), 0);
}

// The bytes a,0,b,0,0,0 are "ab" in UTF-16LE with a terminator. The key holds non-ASCII characters
// and must match exactly, so "<application/>" finds nothing.
TEST_F(ProtocolTest, ValuesRoundTripPerKeyAndProperty) {
    admin_protocol* p = getProtocol();
    ASSERT_EQ(p->open(), 0);
    const std::wstring key = L"<application name=\"Ünïcode ✓\"/>";
    bool exists = true;
    ASSERT_EQ(p->hasValue(key, kDoc, exists), 0);
    EXPECT_FALSE(exists);
    ProfileValue missing;
    EXPECT_NE(p->getValue(key, kDoc, missing), 0);

    ASSERT_EQ(p->setValue(key, Value({'a', 0, 'b', 0, 0, 0}, 0x4000), 0), 0);
    ASSERT_EQ(p->hasValue(key, kDoc, exists), 0);
    EXPECT_TRUE(exists);
    ASSERT_EQ(p->hasValue(L"<application/>", kDoc, exists), 0);
    EXPECT_FALSE(exists) << "keys are exact strings";

    ProfileValue got;
    ASSERT_EQ(p->getValue(key, kDoc, got), 0);
    EXPECT_EQ(got.length, 6);
    EXPECT_EQ(got.data, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 0, 0}));
    EXPECT_EQ(got.flags, 0x4000u);

    // Overwrite with a zero-length value: still present, empty.
    ASSERT_EQ(p->setValue(key, Value({}), 0), 0);
    ASSERT_EQ(p->getValue(key, kDoc, got), 0);
    EXPECT_EQ(got.length, 0);
    EXPECT_TRUE(got.data.empty());
    ASSERT_EQ(p->hasValue(key, kDoc, exists), 0);
    EXPECT_TRUE(exists);
}

// The length must lie between 0 and the number of bytes given: 10 is more than 2, and -1 is
// negative, so both are refused.
TEST_F(ProtocolTest, LengthBeyondBufferIsRefused) {
    admin_protocol* p = getProtocol();
    ASSERT_EQ(p->open(), 0);
    ProfileValue v = Value({1, 2});
    v.length = 10;
    EXPECT_NE(p->setValue(L"<a/>", v, 0), 0);
    v.length = -1;
    EXPECT_NE(p->setValue(L"<a/>", v, 0), 0);
}

// A fresh database has no flags for an unknown object, and its active state reads false.
TEST_F(ProtocolTest, FlagsAndActiveState) {
    admin_protocol* p = getProtocol();
    ASSERT_EQ(p->open(), 0);
    std::uint32_t flags = 0;
    EXPECT_NE(p->getFlags(L"<a/>", flags), 0) << "an unknown object has no flags";
    bool active = true;
    ASSERT_EQ(p->isActive(active), 0);
    EXPECT_FALSE(active) << "never switched on";
}

// Three failing cases in order: a folder that does not exist, a file of 4096 'x' with no SQLite
// header, and a database locked by another connection.
TEST(ProtocolOpen, MissingFolderCorruptFileAndLockFail) {
    TempProfileDb db;
    {
        setenv("OSTREL_PROFILE_DB", (db.folder() + "/no/such/folder/p.db").c_str(), 1);
        EXPECT_NE(getProtocol()->open(), 0);
        releaseProtocol();
    }
    {
        const std::string bad = db.folder() + "/garbage.db";
        std::ofstream(bad) << std::string(4096, 'x');
        setenv("OSTREL_PROFILE_DB", bad.c_str(), 1);
        EXPECT_NE(getProtocol()->open(), 0);
        releaseProtocol();
    }
    {
        setenv("OSTREL_PROFILE_DB", db.path().c_str(), 1);
        ASSERT_EQ(getProtocol()->open(), 0);
        releaseProtocol();
        // Another writer holds the file: a write fails after the bounded wait, no hang.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db.path().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        admin_protocol* p = getProtocol();
        // Under the exclusive lock, `open` itself may fail. Only when it succeeds must the write
        // fail, after the bounded wait. ROLLBACK then frees the file before release.
        const int opened = p->open();
        if (opened == 0) {
            EXPECT_NE(p->setValue(L"<a/>", Value({1, 0}), 0), 0);
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        releaseProtocol();
    }
}

}  // namespace
