// BSTR and VARIANT ownership, the registry-script engine, category and type-library
// registration, and class look-up failures, on real hive files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/com/registrar.h"
#include "platform/com/registration.h"
#include "platform/com/runtime.h"
#include "platform/registry/regfile.h"
#include "platform/registry/values.h"
#include "tests/support/temp_stores.h"

using namespace ostrel::com;
namespace reg = ostrel::registry;

namespace {

// A Bstr keeps a 32-bit byte count just before its first character and a nul after the last one.
// Three characters put 6 in the prefix, read here at index -1, and a nul at index 3.
TEST(Bstr, KeepsLengthPrefixAndEmbeddedNuls) {
    Bstr s(std::u16string_view(u"a\0b", 3));
    EXPECT_EQ(SysStringLen(s.get()), 3u);
    EXPECT_EQ(SysStringByteLen(s.get()), 6u);
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(s.get())[-1], 6u);
    EXPECT_EQ(s.get()[3], u'\0');
    EXPECT_EQ(s.view(), std::u16string_view(u"a\0b", 3));

    // A null BSTR counts as an empty string.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(bstrView(nullptr), u"");
    // A null source with length 2 allocates two zero characters rather than failing.
    BSTR zeros = SysAllocStringLen(nullptr, 2);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(bstrView(zeros), std::u16string_view(u"\0\0", 2));
    // SysReAllocString replaces the string through the pointer, so zeros now holds a fresh copy of
    // "xy".
    EXPECT_TRUE(SysReAllocString(&zeros, u"xy"));
    EXPECT_EQ(bstrView(zeros), u"xy");
    SysFreeString(zeros);
}

// Counted only counts references and never deletes itself, so a test can read how many references
// a Variant took and gave back.
struct Counted final : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answerQuery(this, riid, {IID_IUnknown}, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(Variant, CopiesAndClearsWhatItOwns) {
    Counted object;
    {
        Variant v;
        v.vt = VT_UNKNOWN;
        v.punkVal = &object;
        // The manual AddRef gives v its own reference, taking the count from 1 to 2. Copying v
        // then takes a third, which makes 3.
        object.AddRef();
        Variant copy(v);
        EXPECT_EQ(object.refs, 3u);
        Variant text(u"text");
        Variant textCopy(text);
        // A copied BSTR Variant gets its own string, not the same pointer.
        EXPECT_NE(textCopy.bstrVal, text.bstrVal);
        EXPECT_EQ(bstrView(textCopy.bstrVal), u"text");
    }
    // Leaving the scope clears both VT_UNKNOWN Variants, and each releases once, taking the count
    // from 3 back to 1.
    EXPECT_EQ(object.refs, 1u);
}

// Hive is the fixture for tests that write registry keys. Its helpers read back what a test wrote
// under HKEY_CLASSES_ROOT.
class Hive : public ::testing::Test {
  protected:
    std::string exportKey(const std::wstring& key) {
        std::string text;
        // The export is .reg text, so two exports can be compared as plain strings.
        EXPECT_EQ(reg::exportTree(key, text), reg::ERROR_SUCCESS);
        return text;
    }
    bool exists(const std::wstring& path) {
        // Any failure to open counts as absent, not only a missing key.
        reg::HKEY key;
        return reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, path, reg::KEY_READ, key) == reg::ERROR_SUCCESS;
    }
    ostrel::test::TempHives hive_;
};

// The script exercises the registrar's rules. NoRemove keys survive unregistration, and
// ForceRemove deletes its key with all subkeys before writing it. Inside a string, '' is a quote,
// %MODULE% is replaced and %% is a literal percent. val names a value rather than a subkey, a bare
// quoted name makes an empty key, and d makes a DWORD.
constexpr const wchar_t* kScript =
    LR"(
HKCR
{
    Sample.Thing = s 'Sample Thing'
    {
        CLSID = s '{00000000-1111-2222-3333-444444444444}'
    }
    NoRemove CLSID
    {
        ForceRemove {00000000-1111-2222-3333-444444444444} = s 'It''s here'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            'Programmable'
            Size = d '42'
        }
    }
    NoRemove Shared
    {
        val Marker = s '100%% sure'
    }
}
)";

TEST_F(Hive, ScriptRegistersAndRemovesByItsRules) {
    // A stale subkey under a ForceRemove key must not survive registration.
    reg::HKEY stale;
    ASSERT_EQ(reg::RegCreateKeyEx(HKEY_CLASSES_ROOT,
                                  L"CLSID\\{00000000-1111-2222-3333-444444444444}\\Stale",
                                  reg::KEY_ALL_ACCESS, stale),
              reg::ERROR_SUCCESS);
    // The handles are closed at once, since only the keys themselves are needed.
    stale.reset();
    reg::HKEY shared;
    ASSERT_EQ(reg::RegCreateKeyEx(HKEY_CLASSES_ROOT, L"Shared\\Keep", reg::KEY_ALL_ACCESS, shared),
              reg::ERROR_SUCCESS);
    shared.reset();

    // The replacement name is written without percent signs, while the script refers to it as
    // %MODULE%.
    const RegistrarReplacements repl{{L"MODULE", L"/opt/x/lib.so"}};
    ASSERT_EQ(runRegistryScript(kScript, repl, RegistrarDirection::Register), S_OK);
    const std::string once = exportKey(L"HKEY_CLASSES_ROOT");
    ASSERT_EQ(runRegistryScript(kScript, repl, RegistrarDirection::Register), S_OK);
    EXPECT_EQ(exportKey(L"HKEY_CLASSES_ROOT"), once);  // registering twice changes nothing

    // Here Stale is gone, the '' has become one apostrophe, and 'Programmable' is an empty key.
    // Size holds 42 as dword 0x2a.
    EXPECT_EQ(exportKey(L"HKCR\\CLSID\\{00000000-1111-2222-3333-444444444444}"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}]\n"
              "@=\"It's here\"\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32]\n"
              "@=\"/opt/x/lib.so\"\n"
              "\"ThreadingModel\"=\"Apartment\"\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}\\Programmable]\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}\\Size]\n"
              "@=dword:0000002a\n\n");
    reg::HKEY sharedKey;
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, L"Shared", reg::KEY_READ, sharedKey),
              reg::ERROR_SUCCESS);
    // The %% in the script has become a single %.
    EXPECT_EQ(reg::getString(sharedKey, L"Marker"), L"100% sure");
    sharedKey.reset();

    ASSERT_EQ(runRegistryScript(kScript, repl, RegistrarDirection::Unregister), S_OK);
    EXPECT_FALSE(exists(L"Sample.Thing"));
    // Removing the ForceRemove key takes its subkeys with it, while the NoRemove key CLSID stays.
    EXPECT_FALSE(exists(L"CLSID\\{00000000-1111-2222-3333-444444444444}"));
    EXPECT_TRUE(exists(L"CLSID"));
    // Shared is NoRemove, so the Keep subkey created outside the script survives. Only the value
    // the script named is removed.
    EXPECT_TRUE(exists(L"Shared\\Keep"));
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, L"Shared", reg::KEY_READ, sharedKey),
              reg::ERROR_SUCCESS);
    EXPECT_FALSE(reg::getString(sharedKey, L"Marker"));
    // Removing what is already gone is not an error.
    EXPECT_EQ(runRegistryScript(kScript, repl, RegistrarDirection::Unregister), S_OK);
}

TEST_F(Hive, BrokenScriptsChangeNothing) {
    // Each script is broken in one way: an unknown root, a missing closing brace, an unterminated
    // string, the unknown value type q, a DWORD that is not a number, and an unknown replacement.
    const wchar_t* const kBroken[] = {
        L"HKXX { A = s 'x' }", L"HKCR { A = s 'x' ",     L"HKCR { A = s 'unterminated }",
        L"HKCR { A = q 'x' }", L"HKCR { A = d 'many' }", L"HKCR { A = s '%UNKNOWN%' }",
    };
    for (const wchar_t* script : kBroken) {
        std::string error;
        EXPECT_EQ(runRegistryScript(script, {}, RegistrarDirection::Register, &error),
                  DISP_E_EXCEPTION)
            << error;
        // The error text must be filled in. Key A must not exist even when the fault comes after
        // A's line, so a broken script is refused before anything is written.
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(exists(L"A"));
    }
}

TEST_F(Hive, CategoryDescriptionIsCutTo127Characters) {
    const CATID catid{0xABCDEF01, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    const CLSID clsid{0x12345678, 0x1, 0x2, {8, 7, 6, 5, 4, 3, 2, 1}};
    // The description is 200 characters long, and the locale is 1033 in decimal, which is 0x409.
    ASSERT_EQ(RegisterCategories({{catid, 1033, std::u16string(200, u'x')}}), S_OK);
    reg::HKEY key;
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, L"Component Categories\\" + catid.toWString(),
                                reg::KEY_READ, key),
              reg::ERROR_SUCCESS);
    // The value is named by the locale in hexadecimal and holds only the first 127 characters.
    EXPECT_EQ(reg::getString(key, L"409"), std::wstring(127, L'x'));

    ASSERT_EQ(RegisterClassImplCategories(clsid, {catid}), S_OK);
    const std::wstring implemented = L"CLSID\\" + clsid.toWString() + L"\\Implemented Categories";
    EXPECT_TRUE(exists(implemented + L"\\" + catid.toWString()));
    // Unregistering removes only this category's subkey.
    ASSERT_EQ(UnRegisterClassImplCategories(clsid, {catid}), S_OK);
    EXPECT_FALSE(exists(implemented + L"\\" + catid.toWString()));
    EXPECT_TRUE(exists(implemented));  // emptied, not removed: the caller decides
}

// These are the two interfaces of the type library below. Another library later takes over the
// second one.
const DispInterface kOwnInterface{u"IOwn", GUID{0x1, 0x2, 0x3, {1}}, u"IOwn Interface", {}};
const DispInterface kForeignInterface{u"IForeign", GUID{0x4, 0x5, 0x6, {1}}, u"", {}};

TEST_F(Hive, TypeLibraryRegistrationIsUndoneCompletely) {
    const TypeLibDesc lib{u"SampleLib",
                          GUID{0xAA, 0xBB, 0xCC, {9}},
                          1,
                          0,
                          0x0409,
                          SYS_LINUX64,
                          u"Sample 1.0 Type Library",
                          0,
                          {&kOwnInterface, &kForeignInterface},
                          {}};
    // typeLibHelpDir gives the folder of the module path, /opt/x here, and that folder is stored
    // under HELPDIR.
    ASSERT_EQ(RegisterTypeLib(lib, "/opt/x/lib.so", typeLibHelpDir("/opt/x/lib.so")), S_OK);
    // The version subkey is major.minor, which is 1.0 from the description's 1 and 0.
    const std::wstring libKey = L"TypeLib\\" + lib.libid.toWString() + L"\\1.0";
    reg::HKEY key;
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, libKey, reg::KEY_READ, key), reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::getString(key, L""), L"Sample 1.0 Type Library");
    // Under the version subkey, the locale in hexadecimal followed by the platform name holds the
    // module path.
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, libKey + L"\\409\\linux64", reg::KEY_READ, key),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::getString(key, L""), L"/opt/x/lib.so");
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, libKey + L"\\HELPDIR", reg::KEY_READ, key),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::getString(key, L""), L"/opt/x");
    key.reset();

    // Another library took over one interface meanwhile: that one stays.
    const std::wstring foreign = L"Interface\\" + kForeignInterface.iid.toWString();
    ASSERT_EQ(
        reg::RegCreateKeyEx(HKEY_CLASSES_ROOT, foreign + L"\\TypeLib", reg::KEY_ALL_ACCESS, key),
        reg::ERROR_SUCCESS);
    // The foreign interface's TypeLib default value now names another library's identifier.
    ASSERT_EQ(reg::setString(key, L"", L"{00000001-0000-0000-0000-000000000000}"),
              reg::ERROR_SUCCESS);
    key.reset();

    // Unregistering removes the library key and this library's own interface key. It keeps the
    // interface key that another library's identifier now holds.
    ASSERT_EQ(UnRegisterTypeLib(lib), S_OK);
    EXPECT_FALSE(exists(L"TypeLib\\" + lib.libid.toWString()));
    EXPECT_FALSE(exists(L"Interface\\" + kOwnInterface.iid.toWString()));
    EXPECT_TRUE(exists(foreign));
    // A second unregistration finds nothing to remove and still succeeds.
    EXPECT_EQ(UnRegisterTypeLib(lib), S_OK);
    // A bare file name with no folder gives an empty help folder.
    EXPECT_EQ(typeLibHelpDir("C:x.tlb"), "C");
    EXPECT_EQ(typeLibHelpDir("x.tlb"), "");
}

// ClassLookup wraps each test in an initialised COM apartment and writes the class's
// InprocServer32 default value for it.
class ClassLookup : public Hive {
  protected:
    void SetUp() override { CoInitialize(); }
    void TearDown() override { CoUninitialize(); }
    // Each call overwrites the same default value, so one test can try several module paths in
    // turn.
    void registerServer(const std::string& path) {
        reg::HKEY key;
        ASSERT_EQ(reg::RegCreateKeyEx(HKEY_CLASSES_ROOT,
                                      L"CLSID\\" + kClsid.toWString() + L"\\InprocServer32",
                                      reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        ASSERT_EQ(reg::setString(key, L"", std::wstring(path.begin(), path.end())),
                  reg::ERROR_SUCCESS);
    }
    // Every failure must also leave the out pointer empty, which the EXPECT inside checks.
    HRESULT create() {
        ComPtr<IUnknown> object;
        HRESULT hr =
            CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid());
        EXPECT_FALSE(object);
        return hr;
    }
    // kClsid is only registered once registerServer runs, so before that the class is unknown.
    static constexpr CLSID kClsid{0x0BADC0DE, 0x1, 0x2, {3}};
};

TEST_F(ClassLookup, FailuresAreClearResults) {
    // Nothing is registered yet. The detail text names the InprocServer32 key that was looked for.
    EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
    EXPECT_NE(lastComErrorDetail().find("InprocServer32"), std::string::npos);

    registerServer(hive_.file("missing.so"));
    // A path that does not exist gives this code, which differs from the code for a file that
    // exists but is not a module.
    EXPECT_EQ(create(), HRESULT_FROM_WIN32(126));

    const std::string notElf = hive_.file("text.so");
    // The file exists but holds text, so loading it fails with CO_E_DLLNOTFOUND and a detail
    // message.
    std::ofstream(notElf) << "not a module";
    registerServer(notElf);
    EXPECT_EQ(create(), CO_E_DLLNOTFOUND);
    EXPECT_FALSE(lastComErrorDetail().empty());

    registerServer(NO_ENTRY_MODULE);
    // This module loads but has no DllGetClassObject, and the detail names that missing entry
    // point.
    EXPECT_EQ(create(), CO_E_ERRORINDLL);
    EXPECT_NE(lastComErrorDetail().find("DllGetClassObject"), std::string::npos);

    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_POINTER);
}

// A class's module is loaded by an absolute path only: the loader searches the library path for
// a bare name and takes other relative names from the current folder, whatever was checked.
TEST_F(ClassLookup, RelativeModulePathsAreRefused) {
    // CurrentFolder switches into the hive folder, and its destructor switches back however the
    // test body ends.
    struct CurrentFolder {
        std::filesystem::path previous = std::filesystem::current_path();
        explicit CurrentFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~CurrentFolder() { std::filesystem::current_path(previous); }
    } inHive(hive_.dir());
    // A loadable module here, and a file named like a library that the search would find.
    std::filesystem::copy_file(NO_ENTRY_MODULE, "no_entry.so");
    std::ofstream("libm.so.6") << "not the library the loader would take";
    // Four relative forms are tried: a ./ prefix, a bare name, a name shaped like a system
    // library, and a path through the parent folder. Each is refused with the same message,
    // whatever file the loader could have found.
    for (const char* relative : {"./no_entry.so", "no_entry.so", "libm.so.6", "../x/no_entry.so"}) {
        registerServer(relative);
        EXPECT_EQ(create(), CO_E_DLLNOTFOUND) << relative;
        EXPECT_NE(lastComErrorDetail().find("is not an absolute module path"), std::string::npos)
            << relative << ": " << lastComErrorDetail();
    }
}

TEST(Apartment, CreationNeedsInitialisation) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(
        CoCreateInstance(GUID{}, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()),
        CO_E_NOTINITIALIZED);
    // Creation is refused until CoInitialize has been called. A second CoInitialize on the same
    // thread gives S_FALSE and is balanced by its own CoUninitialize.
    EXPECT_EQ(CoInitialize(), S_OK);
    EXPECT_EQ(CoInitialize(), S_FALSE);
    CoUninitialize();
    CoUninitialize();
}

}  // namespace
