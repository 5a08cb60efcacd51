// One offscreen application and one temporary profile-database folder per test process.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/homepane_com/module_fixture.h"

namespace homepane::testing {

const ModuleEntries& Entries() {
    // The lambda runs only on the first call, so the module is loaded once per process and every
    // test shares the same entry points. A failed load records a failure and returns before any
    // symbol is looked up.
    static const ModuleEntries entries = [] {
        ModuleEntries e;
        HRESULT hr = S_OK;
        std::string detail;
        e.module = ostrel::com::Module::load(HOMEPANE_MODULE, &hr, &detail);
        if (!e.module) {
            ADD_FAILURE() << "cannot load " << HOMEPANE_MODULE << ": " << detail;
            return e;
        }
        // Each export is found by its name and cast to the signature the tests call it through.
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
    // Every test needs the class factory, so a module without DllGetClassObject stops each test
    // here.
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
    // Each call asks for a new factory. If the factory cannot be had, the returned pointer stays
    // empty.
    if (SUCCEEDED(
            Entries().getClassObject(CLSID_PDGeneralPlugin, IID_IClassFactory, factory.putVoid())))
        factory->CreateInstance(nullptr, IID_IPDPlugin, plugin.putVoid());
    return plugin;
}

}  // namespace homepane::testing

int main(int argc, char** argv) {
    char pattern[] = "/tmp/homepane-com-XXXXXX";
    // mkdtemp replaces the X characters of pattern in place, so on success pattern names the new
    // folder.
    const std::string folder = ::mkdtemp(pattern) ? pattern : "/tmp";
    ::setenv("OSTREL_PROFILE_DB", (folder + "/profiles.db").c_str(), 1);
    // Qt needs this attribute set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
