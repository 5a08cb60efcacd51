// Root names and key paths: the one parser that the .reg reader, ostrel-reg and the registration
// scripts share.
#include <gtest/gtest.h>

#include <optional>

#include "platform/registry/names.h"

using namespace ostrel::registry;

// Each case holds the address of the expected root constant, or null; the loop compares the
// returned key with that address, so a name passes only if parseRootName yields that very root and
// fails for every other name.
TEST(RegistryNames, RootNamesInFullOrShortFormAndAnyCase) {
    struct Case {
        const wchar_t* name;
        const HKEY* expected;  // null: not a root name
    };
    const Case cases[] = {
        {L"HKEY_LOCAL_MACHINE", &HKEY_LOCAL_MACHINE},
        {L"hklm", &HKEY_LOCAL_MACHINE},
        {L"HKEY_CURRENT_USER", &HKEY_CURRENT_USER},
        {L"HkCu", &HKEY_CURRENT_USER},
        {L"hkey_classes_root", &HKEY_CLASSES_ROOT},
        {L"HKCR", &HKEY_CLASSES_ROOT},
        // Compared as every key and value name is: U+0131 upper-cases to "I".
        {L"HKEY_LOCAL_MACH\u0131NE", &HKEY_LOCAL_MACHINE},
        {L"HKEY_USERS", nullptr},
        {L"HKU", nullptr},
        {L"HKLM ", nullptr},
        {L"HKL", nullptr},
        {L"HKLMX", nullptr},
        {L"", nullptr},
    };
    for (const Case& c : cases) {
        const auto root = parseRootName(c.name);
        // An empty optional maps to nullptr, so names such as "HKLM " with its trailing space,
        // "HKL", "HKLMX" or the empty string pass only when parsing fails.
        EXPECT_EQ(root ? root->key : nullptr, c.expected) << "\"" << c.name << "\"";
    }
}

TEST(RegistryNames, KeyPathsSplitAtTheFirstBackslashAndNameTheRootInFull) {
    struct Case {
        const wchar_t* path;
        const HKEY* root;
        const wchar_t* subKey;
        const wchar_t* canonical;
    };
    // Trace of "HKCR\\": the split at the first backslash gives root HKEY_CLASSES_ROOT and an
    // empty sub key, and canonical() then drops the separator; after a non-empty sub key a
    // trailing backslash is kept.
    const Case cases[] = {
        {L"hklm\\Software\\X", &HKEY_LOCAL_MACHINE, L"Software\\X",
         L"HKEY_LOCAL_MACHINE\\Software\\X"},
        {L"HKEY_CURRENT_USER", &HKEY_CURRENT_USER, L"", L"HKEY_CURRENT_USER"},
        {L"HKCR\\", &HKEY_CLASSES_ROOT, L"", L"HKEY_CLASSES_ROOT"},
        {L"Hkcr\\CLSID\\{055DDB31}\\", &HKEY_CLASSES_ROOT, L"CLSID\\{055DDB31}\\",
         L"HKEY_CLASSES_ROOT\\CLSID\\{055DDB31}\\"},
    };
    for (const Case& c : cases) {
        const auto path = parseKeyPath(c.path);
        ASSERT_TRUE(path) << "\"" << c.path << "\"";
        EXPECT_EQ(path->root.key, c.root);
        EXPECT_EQ(path->subKey, c.subKey);
        EXPECT_EQ(path->canonical(), c.canonical);
    }
    // Each is refused for a different reason: a root outside the three known ones, a leading
    // backslash before the root, and no root at all.
    for (const wchar_t* bad : {L"HKEY_USERS\\x", L"\\HKLM\\x", L"Software\\X"})
        EXPECT_FALSE(parseKeyPath(bad)) << "\"" << bad << "\"";
}
