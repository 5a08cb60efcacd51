// The hive store as the Win32 calls present it: values, limits, names, order, damage.
#include <gtest/gtest.h>

#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/values.h"
#include "platform/text/utf.h"
#include "tests/support/files.h"
#include "tests/support/temp_stores.h"

using namespace ostrel::registry;
using ostrel::test::readFile;
using ostrel::test::TempHives;
using ostrel::test::writeFile;

namespace {

// Uses EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
// a failed create is reported and the test goes on.
HKEY create(const HKEY& root, const std::wstring& path) {
    HKEY k;
    EXPECT_EQ(RegCreateKeyEx(root, path, KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    return k;
}

}  // namespace

// Each value is written and then read back through a second handle opened with the path in
// different case: first with no buffer to learn the size, then into a buffer of exactly that size.
// The bytes must match, including empty binary data, the empty default name and REG_NONE.
TEST(RegistryStore, EveryValueTypeRoundTripsItsBytes) {
    TempHives hives;
    HKEY k = create(HKEY_CURRENT_USER, L"Software\\Test");
    struct Case {
        std::wstring name;
        DWORD type;
        std::vector<std::uint8_t> data;
    };
    const std::vector<Case> cases = {
        {L"sz", REG_SZ, ostrel::text::toUtf16LeBytes(L"caf\u00e9 \U0001F600")},
        {L"expand", REG_EXPAND_SZ, ostrel::text::toUtf16LeBytes(L"%HOME%/x")},
        {L"bin", REG_BINARY, {0, 1, 2, 255}},
        {L"empty", REG_BINARY, {}},
        {L"dword", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {L"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {L"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"", REG_SZ, ostrel::text::toUtf16LeBytes(L"default")},
        {L"none", REG_NONE, {9}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(
            RegSetValueEx(k, c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
            ERROR_SUCCESS);
    }
    HKEY r;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"software\\TEST", KEY_READ, r), ERROR_SUCCESS);
    for (const auto& c : cases) {
        DWORD type = 0, size = 0;
        ASSERT_EQ(RegQueryValueEx(r, c.name, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        std::vector<std::uint8_t> buf(size);
        ASSERT_EQ(RegQueryValueEx(r, c.name, &type, buf.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(buf, c.data) << ostrel::text::toUtf8(c.name);
    }
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(r, L"missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

// Sizes traced: 40 characters plus a terminator is 41 UTF-16 units, or 82 bytes, exactly the data
// buffer; 41 characters need 84. The name buffer of 261 holds 260 characters and a terminator, so
// the 261-character name does not fit.
TEST(RegistryStore, BufferLimitsAnswerMoreDataExactlyAsWin32) {
    TempHives hives;
    HKEY k = create(HKEY_CURRENT_USER, L"Files");
    const std::wstring fits(40, L'a');
    const std::wstring tooLong(41, L'a');
    const std::wstring longName(260, L'n');
    ASSERT_EQ(setString(k, L"v40", fits), ERROR_SUCCESS);
    ASSERT_EQ(setString(k, L"v41", tooLong), ERROR_SUCCESS);
    ASSERT_EQ(setString(k, longName, fits), ERROR_SUCCESS);
    ASSERT_EQ(setString(k, longName + L"x", fits), ERROR_SUCCESS);

    struct Row {
        DWORD index;
        LSTATUS expected;
    };
    // Indices follow creation order: v40, v41, the 260-character name, then the 261-character
    // name; index 4 is past the last value.
    for (Row row : {Row{0, ERROR_SUCCESS}, Row{1, ERROR_MORE_DATA}, Row{2, ERROR_SUCCESS},
                    Row{3, ERROR_MORE_DATA}, Row{4, ERROR_NO_MORE_ITEMS}}) {
        wchar_t name[261];
        DWORD nameChars = 261;
        std::uint8_t data[82];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        EXPECT_EQ(RegEnumValue(k, row.index, name, &nameChars, &type, data, &dataSize),
                  row.expected)
            << "index " << row.index;
        if (row.expected == ERROR_SUCCESS) {
            // On success dataSize is set to the bytes written: 82 for the 40 characters and
            // terminator.
            EXPECT_EQ(dataSize, 82u);
            EXPECT_EQ(type, REG_SZ);
        }
    }
    // A too-small query buffer reports the size it needs.
    std::uint8_t small[10];
    DWORD size = sizeof small, type = 0;
    EXPECT_EQ(RegQueryValueEx(k, L"v41", &type, small, &size), ERROR_MORE_DATA);
    // 41 characters plus a terminator, at 2 bytes each.
    EXPECT_EQ(size, 84u);
}

// Lookups ignore case, accented letters included, while listings keep the case and the order each
// name was first created in, not a sorted order.
TEST(RegistryStore, NamesAreCaseInsensitiveCasePreservingAndKeepCreationOrder) {
    TempHives hives;
    HKEY k = create(HKEY_LOCAL_MACHINE, L"Order");
    for (const wchar_t* n : {L"Zeta", L"alpha", L".", L"..", L"\u00c9t\u00e9"}) {
        HKEY sub = create(k, n);
        ASSERT_EQ(setDword(k, n, 1), ERROR_SUCCESS);
    }
    // Rewriting a value under another case keeps its name, place and only changes its data.
    ASSERT_EQ(setDword(k, L"ZETA", 7), ERROR_SUCCESS);
    EXPECT_EQ(getDword(k, L"zeta"), 7u);
    HKEY accent;
    EXPECT_EQ(RegOpenKeyEx(k, L"\u00e9T\u00c9", KEY_READ, accent), ERROR_SUCCESS);

    std::vector<std::wstring> keys;
    ASSERT_EQ(listSubkeys(k, keys), ERROR_SUCCESS);
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"Zeta", L"alpha", L".", L"..", L"\u00c9t\u00e9"}));
    std::vector<Value> values;
    ASSERT_EQ(listValues(k, values), ERROR_SUCCESS);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0].name, L"Zeta");

    // "." and ".." are names, never steps up the tree.
    HKEY dots;
    // "Order\\.." opens the subkey literally named "..", which has no subkeys of its own.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Order\\..", KEY_READ, dots), ERROR_SUCCESS);
    std::vector<std::wstring> none;
    ASSERT_EQ(listSubkeys(dots, none), ERROR_SUCCESS);
    EXPECT_TRUE(none.empty());
    HKEY parentByDots;
    // Under k, ".." is a plain subkey with no child named "Order", so this path does not resolve.
    EXPECT_EQ(RegOpenKeyEx(k, L"..\\Order", KEY_READ, parentByDots), ERROR_FILE_NOT_FOUND);
}

// Keys created under HKEY_CLASSES_ROOT are found under HKEY_LOCAL_MACHINE\Software\Classes, and
// there "{x}" finds the key created as "{X}".
TEST(RegistryStore, DeletionAndClassesRoot) {
    TempHives hives;
    HKEY k = create(HKEY_CLASSES_ROOT, L"CLSID\\{X}\\InprocServer32");
    ASSERT_EQ(setString(k, L"", L"/lib/x.so"), ERROR_SUCCESS);
    HKEY viaMachine;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID\\{x}\\InprocServer32",
                           KEY_READ, viaMachine),
              ERROR_SUCCESS);
    EXPECT_EQ(getString(viaMachine, L""), L"/lib/x.so");

    // RegDeleteKey refuses a key that still has subkeys, while RegDeleteTree removes the key and
    // everything below it. The handle k, opened before the deletion, then reports
    // ERROR_KEY_DELETED, and the parent CLSID survives.
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, L"CLSID\\{X}"), ERROR_ACCESS_DENIED);  // has a subkey
    ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, L"CLSID\\{X}"), ERROR_SUCCESS);
    EXPECT_EQ(setString(k, L"again", L"x"), ERROR_KEY_DELETED);
    HKEY gone;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, L"CLSID\\{X}", KEY_READ, gone), ERROR_FILE_NOT_FOUND);
    HKEY clsid;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, L"CLSID", KEY_READ, clsid), ERROR_SUCCESS);
}

// Opening a key in a hive whose file does not exist gives ERROR_FILE_NOT_FOUND, and a handle
// opened with KEY_READ refuses writes with ERROR_ACCESS_DENIED.
TEST(RegistryStore, ReadOnlyHandleAndMissingHive) {
    TempHives hives;
    HKEY missing;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software", KEY_READ, missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(hives.machine()));  // reading never creates a hive

    create(HKEY_LOCAL_MACHINE, L"Software");
    HKEY ro;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software", KEY_READ, ro), ERROR_SUCCESS);
    EXPECT_EQ(setDword(ro, L"x", 1), ERROR_ACCESS_DENIED);
}

TEST(RegistryStore, FilesThatAreNotHivesFailCleanlyAndStayUntouched) {
    TempHives hives;
    // A real hive, cut short, and two files that were never hives.
    {
        // Writes a 64 KiB value into the machine hive; the file is then read whole, and half of it
        // becomes the truncated case.
        HKEY k = create(HKEY_LOCAL_MACHINE, L"Software\\Big");
        std::vector<std::uint8_t> blob(64 * 1024, 0x5a);
        ASSERT_EQ(
            RegSetValueEx(k, L"blob", REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())),
            ERROR_SUCCESS);
    }
    std::string hive = readFile(hives.machine());
    struct Case {
        const char* what;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"garbage", std::string("this is not a database at all\n") + std::string(5000, 'x')},
        {"truncated", hive.substr(0, hive.size() / 2)},
        {"other sqlite", ""},  // filled below
    };
    // Each case points the machine hive variable at its own file. Opening a key and creating one
    // must both give ERROR_BADDB, and the file bytes must be left exactly as they were.
    for (const auto& c : cases) {
        std::string path = (hives.dir() / (std::string(c.what) + ".hive")).string();
        std::string content = c.content;
        if (std::string(c.what) == "other sqlite") {
            // A valid SQLite database holding an unrelated table; its bytes are read back
            // afterwards as the expected unchanged content.
            std::string cmd =
                "sqlite3 '" + path + "' 'CREATE TABLE t(x); INSERT INTO t VALUES(1);'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            content = readFile(path);
        } else {
            writeFile(path, content);
        }
        setenv("OSTREL_MACHINE_HIVE", path.c_str(), 1);
        HKEY k;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software", KEY_READ, k), ERROR_BADDB)
            << c.what;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\New", KEY_ALL_ACCESS, k),
                  ERROR_BADDB)
            << c.what;
        EXPECT_EQ(readFile(path), content) << c.what << " was modified";
    }
}
