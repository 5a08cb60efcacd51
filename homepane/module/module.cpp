// The four entry points of the homepane module and its lifetime. This is where the module is
// put together: the COM server from homepane/com gets its pane from the overview pane library
// (homepane/pane) through the provider made here, so neither folder includes the other.
#include <mutex>

#include "homepane/com/class_factory.h"
#include "homepane/com/module_state.h"
#include "homepane/com/resources.h"
#include "homepane/com/server_ids.h"
#include "homepane/com/typelib.h"
#include "homepane/pane/general_pane_provider.h"
#include "platform/com/registrar.h"
#include "platform/com/registration.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

#define HOMEPANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace homepane {

namespace {

std::mutex gModuleLock;
IClassFactory* gClassObject = nullptr;  // one counted reference, released at unload

// Owns the pane provider for the life of the module. Process detach drops the class object (and
// with it the plug-in object and its pane) first, then what the pane keeps open (the
// profile-database connection); the provider itself goes last, as a member.
struct ModuleLifetime {
    ModuleLifetime() = default;
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
    ~ModuleLifetime() {
        if (IClassFactory* object = std::exchange(gClassObject, nullptr))
            object->Release();
        panes.ReleaseProcessResources();
    }

    GeneralPaneProvider panes;
} gLifetime;

std::string ModulePath() {
    return ostrel::com::modulePathOf(reinterpret_cast<const void*>(&ModulePath));
}

ostrel::com::RegistrarReplacements Replacements() {
    return {{L"MODULE", ostrel::text::fromUtf8(ModulePath())}};
}

}  // namespace

}  // namespace homepane

using namespace homepane;

HOMEPANE_EXPORT HRESULT DllCanUnloadNow() {
    return module::LockCount() == 0 ? S_OK : S_FALSE;
}

HOMEPANE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_PDGeneralPlugin)
        return CLASS_E_CLASSNOTAVAILABLE;
    std::lock_guard guard(gModuleLock);
    if (!gClassObject) {
        auto* factory = new (std::nothrow) CPDGeneralPluginFactory(gLifetime.panes);
        if (!factory)
            return E_OUTOFMEMORY;
        factory->AddRef();
        gClassObject = factory;
    }
    return gClassObject->QueryInterface(riid, ppv);
}

HOMEPANE_EXPORT HRESULT DllRegisterServer() {
    // The category's own result does not matter: the class registration is what counts.
    std::u16string description = LoadResString(IDS_PLUGIN_CATEGORY);
    RegisterCategories({{CATID_QuillmarkPlugins, kCategoryLocale, description}});

    const std::string path = ModulePath();
    HRESULT hr = runRegistryScript(LoadRegistryScript(IDR_PDGENERALPLUGIN), Replacements(),
                                   RegistrarDirection::Register);
    if (SUCCEEDED(hr))
        hr = RegisterClassImplCategories(CLSID_PDGeneralPlugin, {CATID_QuillmarkPlugins});
    if (SUCCEEDED(hr))
        hr = RegisterTypeLib(HomepaneTypeLib(), path, typeLibHelpDir(path));
    return hr;
}

HOMEPANE_EXPORT HRESULT DllUnregisterServer() {
    namespace reg = ostrel::registry;
    HRESULT hr = UnRegisterClassImplCategories(CLSID_PDGeneralPlugin, {CATID_QuillmarkPlugins});
    if (SUCCEEDED(hr)) {
        // The category keys go only when the category manager has emptied them.
        const std::wstring classKey = L"CLSID\\" + CLSID_PDGeneralPlugin.toWString();
        for (const wchar_t* sub : {L"\\Required Categories", L"\\Implemented Categories"}) {
            const reg::LSTATUS status = reg::RegDeleteKey(HKEY_CLASSES_ROOT, classKey + sub);
            (void)status;  // missing, or still holding other categories: both are fine
        }
        hr = runRegistryScript(LoadRegistryScript(IDR_PDGENERALPLUGIN), Replacements(),
                               RegistrarDirection::Unregister);
    }
    if (SUCCEEDED(hr))
        hr = UnRegisterTypeLib(HomepaneTypeLib());
    return hr;
}
