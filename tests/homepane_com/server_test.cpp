// The COM server: registration content, class look-up through the registry, the singleton
// factory and the unload rule.
#include <QPointer>

#include "platform/registry/regfile.h"
#include "platform/registry/values.h"
#include "tests/homepane_com/module_fixture.h"

namespace homepane::testing {
namespace {

namespace reg = ostrel::registry;

// Returns the .reg text of a key tree. On failure it returns "(missing: status)", so a failed
// comparison shows the status instead of an empty text.
std::string Export(const std::wstring& key) {
    std::string text;
    const reg::LSTATUS status = reg::exportTree(key, text);
    return status == reg::ERROR_SUCCESS ? text : "(missing: " + std::to_string(status) + ")";
}

// Opens for reading under HKEY_CLASSES_ROOT; the handle is dropped at once.
bool Exists(const std::wstring& path) {
    reg::HKEY key;
    return reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, path, reg::KEY_READ, key) == reg::ERROR_SUCCESS;
}

// The class key's full export, in order. The InprocServer32 path is the file holding
// registerServer, so it matches wherever the module was loaded from.
std::string ExpectedClassKey() {
    const std::string c = "[HKEY_CLASSES_ROOT\\CLSID\\{055DDB31-9F48-4F47-90F4-66EE0E69BDEE}";
    return "Windows Registry Editor Version 5.00\n\n" + c + "]\n@=\"PDGeneralPlugin Class\"\n\n" +
           c + "\\ProgID]\n@=\"homepane.PDGeneralPlugin.1\"\n\n" + c +
           "\\VersionIndependentProgID]\n@=\"homepane.PDGeneralPlugin\"\n\n" + c +
           "\\Programmable]\n\n" + c + "\\InprocServer32]\n@=\"" +
           ostrel::com::modulePathOf(reinterpret_cast<const void*>(Entries().registerServer)) +
           "\"\n\"ThreadingModel\"=\"Apartment\"\n\n" + c +
           "\\TypeLib]\n@=\"{9AF1175D-7EC0-476D-B1A3-E7813C6C1342}\"\n\n" + c +
           "\\Implemented Categories]\n\n" + c +
           "\\Implemented Categories\\{6BBCD29E-A21E-4CD4-BC61-018FEA366B9C}]\n\n";
}

// The version-independent ProgID, whose CurVer leads to the versioned one.
const char* const kExpectedProgIds =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CLASSES_ROOT\\homepane.PDGeneralPlugin]\n@=\"PDGeneralPlugin Class\"\n\n"
    "[HKEY_CLASSES_ROOT\\homepane.PDGeneralPlugin\\CLSID]\n"
    "@=\"{055DDB31-9F48-4F47-90F4-66EE0E69BDEE}\"\n\n"
    "[HKEY_CLASSES_ROOT\\homepane.PDGeneralPlugin\\CurVer]\n@=\"homepane.PDGeneralPlugin.1\"\n\n";

// The category named under the value "409".
const char* const kExpectedCategory =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CLASSES_ROOT\\Component Categories\\{6BBCD29E-A21E-4CD4-BC61-018FEA366B9C}]\n"
    "\"409\"=\"OSTREL Quillmark Plugins\"\n\n";

using Registration = ModuleTest;

// Exact text equality means no extra key or value may appear. The type library is checked by
// opening its version 1.0 key.
TEST_F(Registration, WritesExactlyTheServerKeys) {
    ASSERT_EQ(Entries().registerServer(), S_OK);
    EXPECT_EQ(Export(L"HKEY_CLASSES_ROOT\\CLSID\\{055DDB31-9F48-4F47-90F4-66EE0E69BDEE}"),
              ExpectedClassKey());
    EXPECT_EQ(Export(L"HKEY_CLASSES_ROOT\\homepane.PDGeneralPlugin"), kExpectedProgIds);
    EXPECT_EQ(Export(L"HKEY_CLASSES_ROOT\\homepane.PDGeneralPlugin.1"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CLASSES_ROOT\\homepane.PDGeneralPlugin.1]\n@=\"PDGeneralPlugin Class\"\n\n"
              "[HKEY_CLASSES_ROOT\\homepane.PDGeneralPlugin.1\\CLSID]\n"
              "@=\"{055DDB31-9F48-4F47-90F4-66EE0E69BDEE}\"\n\n");
    // Component Categories holds only this category.
    EXPECT_EQ(Export(L"HKEY_CLASSES_ROOT\\Component Categories"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CLASSES_ROOT\\Component Categories]\n\n"
              "[HKEY_CLASSES_ROOT\\Component Categories\\{6BBCD29E-A21E-4CD4-BC61-018FEA366B9C}]\n"
              "\"409\"=\"OSTREL Quillmark Plugins\"\n\n");
    reg::HKEY lib;
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_CLASSES_ROOT,
                                L"TypeLib\\{9AF1175D-7EC0-476D-B1A3-E7813C6C1342}\\1.0",
                                reg::KEY_READ, lib),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(reg::getString(lib, L""), L"homepane 1.0 Type Library");
}

// An extra "Old" subkey is added between the two registrations. The second must remove it, so all
// of HKEY_CLASSES_ROOT exports exactly as after the first.
TEST_F(Registration, TwiceGivesTheSameContentAndDropsStaleSubkeys) {
    ASSERT_EQ(Entries().registerServer(), S_OK);
    const std::string once = Export(L"HKEY_CLASSES_ROOT");
    reg::HKEY stale;
    ASSERT_EQ(
        reg::RegCreateKeyEx(HKEY_CLASSES_ROOT,
                            L"CLSID\\{055DDB31-9F48-4F47-90F4-66EE0E69BDEE}\\Programmable\\Old",
                            reg::KEY_ALL_ACCESS, stale),
        reg::ERROR_SUCCESS);
    // The handle is closed before registering again.
    stale.reset();
    ASSERT_EQ(Entries().registerServer(), S_OK);
    EXPECT_EQ(Export(L"HKEY_CLASSES_ROOT"), once);
}

// An unrelated CLSID and the shared category must survive removal, while each of the listed keys
// must be gone.
TEST_F(Registration, RemovalKeepsClsidAndTheCategory) {
    reg::HKEY other;
    ASSERT_EQ(
        reg::RegCreateKeyEx(HKEY_CLASSES_ROOT, L"CLSID\\{00000000-0000-0000-0000-000000000001}",
                            reg::KEY_ALL_ACCESS, other),
        reg::ERROR_SUCCESS);
    other.reset();
    ASSERT_EQ(Entries().registerServer(), S_OK);
    ASSERT_EQ(Entries().unregisterServer(), S_OK);

    EXPECT_TRUE(Exists(L"CLSID\\{00000000-0000-0000-0000-000000000001}"));
    EXPECT_EQ(
        Export(L"HKEY_CLASSES_ROOT\\Component Categories\\{6BBCD29E-A21E-4CD4-BC61-018FEA366B9C}"),
        kExpectedCategory);
    for (const wchar_t* gone :
         {L"CLSID\\{055DDB31-9F48-4F47-90F4-66EE0E69BDEE}", L"homepane.PDGeneralPlugin",
          L"homepane.PDGeneralPlugin.1", L"TypeLib\\{9AF1175D-7EC0-476D-B1A3-E7813C6C1342}",
          L"Interface\\{B676D678-68F4-445F-B21E-18319A978D6B}"})
        EXPECT_FALSE(Exists(gone)) << std::string(gone, gone + std::wcslen(gone));
    // A second removal finds nothing to do.
    EXPECT_EQ(Entries().unregisterServer(), S_OK);
}

using ClassObject = ModuleTest;

// Without registration the class is not found. With it, CoCreateInstance loads this module and
// gives the very object its factory returns.
TEST_F(ClassObject, CreatedThroughTheRegistry) {
    ComPtr<IPDPlugin> viaRegistry;
    EXPECT_EQ(CoCreateInstance(CLSID_PDGeneralPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IPDPlugin,
                               viaRegistry.putVoid()),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(Entries().registerServer(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_PDGeneralPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IPDPlugin,
                               viaRegistry.putVoid()),
              S_OK);
    // The registry leads to this very module: one object per process.
    EXPECT_EQ(viaRegistry.get(), Plugin().get());
    // Both interfaces give the same IPDPlugin pointer, and the object does not expose
    // IClassFactory.
    ComPtr<IPDXport> xport = viaRegistry.as<IPDXport>();
    ASSERT_TRUE(xport);
    EXPECT_EQ(xport.as<IPDPlugin>().get(), viaRegistry.get());
    EXPECT_FALSE(viaRegistry.as<IClassFactory>());
}

// The factory comes back the same on each request, and each CreateInstance gives the same object.
TEST_F(ClassObject, SingletonFactoryRules) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(Entries().getClassObject(CLSID_PDGeneralPlugin, IID_IClassFactory, factory.putVoid()),
              S_OK);
    ComPtr<IClassFactory> again;
    ASSERT_EQ(Entries().getClassObject(CLSID_PDGeneralPlugin, IID_IClassFactory, again.putVoid()),
              S_OK);
    EXPECT_EQ(factory.get(), again.get());

    ComPtr<IUnknown> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, first.putVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, second.putVoid()), S_OK);
    EXPECT_EQ(first.get(), second.get());

    // The sentinel 1 shows that a refused aggregation clears the output to null.
    void* aggregated = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(first.get(), IID_IUnknown, &aggregated),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    ComPtr<IUnknown> none;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, none.putVoid()), E_NOINTERFACE);

    // An unknown class is refused and its output cleared.
    const CLSID other{0x1, 0x2, 0x3, {4}};
    void* ppv = reinterpret_cast<void*>(1);
    EXPECT_EQ(Entries().getClassObject(other, IID_IClassFactory, &ppv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(ppv, nullptr);
    EXPECT_EQ(Entries().getClassObject(CLSID_PDGeneralPlugin, IID_IClassFactory, nullptr),
              E_POINTER);
}

// Unloading is refused while any interface is held, even only IPDXport after IPDPlugin was
// released. It is allowed again once every interface is released.
TEST_F(ClassObject, CanUnloadOnlyWithoutClientsOrLocks) {
    ASSERT_EQ(Entries().canUnloadNow(), S_OK);
    {
        ComPtr<IPDPlugin> plugin = Plugin();
        ASSERT_TRUE(plugin);
        EXPECT_EQ(Entries().canUnloadNow(), S_FALSE);
        ComPtr<IPDXport> second = plugin.as<IPDXport>();
        plugin.reset();
        EXPECT_EQ(Entries().canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(Entries().canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(Entries().getClassObject(CLSID_PDGeneralPlugin, IID_IClassFactory, factory.putVoid()),
              S_OK);
    EXPECT_EQ(Entries().canUnloadNow(), S_OK);  // holding the class object alone does not lock
    // LockServer(1) blocks unloading until the matching LockServer(0).
    factory->LockServer(1);
    EXPECT_EQ(Entries().canUnloadNow(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(Entries().canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace homepane::testing
