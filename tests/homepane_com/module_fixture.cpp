// The module's entry points and the plug-in object for the tests, and one temporary profile
// database per test program (the pane's connection is per process).
#include "tests/homepane_com/module_fixture.h"

#include <optional>
#include <string>

namespace homepane::testing {

namespace {

class ProfileDatabase : public ::testing::Environment {
  public:
    void SetUp() override { database_.emplace(); }
    void TearDown() override { database_.reset(); }

  private:
    std::optional<ostrel::test::TempProfileDb> database_;
};

// GoogleTest owns the environment and runs it before the first test.
[[maybe_unused]] const auto* const kProfileDatabase =
    ::testing::AddGlobalTestEnvironment(new ProfileDatabase);

}  // namespace

const ModuleEntries& Entries() {
    static const ModuleEntries entries = [] {
        ModuleEntries e;
        HRESULT hr = S_OK;
        std::string detail;
        e.module = ostrel::com::Module::load(HOMEPANE_MODULE, &hr, &detail);
        if (!e.module) {
            ADD_FAILURE() << "cannot load " << HOMEPANE_MODULE << ": " << detail;
            return e;
        }
        auto get = [&](const char* name) { return e.module->symbol(name); };
        e.canUnloadNow = reinterpret_cast<HRESULT (*)()>(get("DllCanUnloadNow"));
        e.getClassObject =
            reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(get("DllGetClassObject"));
        e.registerServer = reinterpret_cast<HRESULT (*)()>(get("DllRegisterServer"));
        e.unregisterServer = reinterpret_cast<HRESULT (*)()>(get("DllUnregisterServer"));
        return e;
    }();
    return entries;
}

void ModuleTest::SetUp() {
    ostrel::com::CoInitialize();
    ASSERT_TRUE(Entries().getClassObject);
}

void ModuleTest::TearDown() {
    // Leave no pane behind for the next test: the plug-in object is shared by the process.
    if (auto plugin = Plugin())
        plugin->Close();
    ostrel::com::CoUninitialize();
}

ComPtr<IPDPlugin> ModuleTest::Plugin() {
    ComPtr<IClassFactory> factory;
    ComPtr<IPDPlugin> plugin;
    if (SUCCEEDED(
            Entries().getClassObject(CLSID_PDGeneralPlugin, IID_IClassFactory, factory.putVoid())))
        factory->CreateInstance(nullptr, IID_IPDPlugin, plugin.putVoid());
    return plugin;
}

}  // namespace homepane::testing
