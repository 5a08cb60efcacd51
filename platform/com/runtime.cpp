/*
 * Keeps per-thread initialisation counts and last-failure details, and a process-wide cache of
 * modules loaded with dlopen, keyed by path and guarded by one mutex. CoGetClassObject reads the
 * module path from the InprocServer32 key's default value, takes the module from the cache or
 * loads it, and asks its DllGetClassObject for the class object. CoCreateInstance goes through
 * that path for an IClassFactory. Failures return an HRESULT and leave a readable reason in the
 * thread's last detail. Cached modules stay mapped until CoFreeUnusedLibraries drops the cache's
 * reference to those whose DllCanUnloadNow returns S_OK.
 */
#include "platform/com/runtime.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/registry/values.h"
#include "platform/text/utf.h"

namespace ostrel::com {

namespace {

// Counts CoInitialize calls on this thread not yet matched by CoUninitialize; CoGetClassObject
// refuses to work while it is zero.
thread_local int tInitCount = 0;
thread_local std::string tLastDetail;

// Modules loaded for class look-ups stay mapped until CoFreeUnusedLibraries lets them go.
std::mutex gModulesLock;
std::map<std::string, std::shared_ptr<Module>>& loadedModules() {
    // A function-local static, so the map exists from first use; every access happens under
    // gModulesLock.
    static std::map<std::string, std::shared_ptr<Module>> modules;
    return modules;
}

HRESULT fail(HRESULT hr, std::string detail) {
    tLastDetail = std::move(detail);
    return hr;
}

HRESULT classObjectOf(const std::shared_ptr<Module>& module, REFCLSID clsid, REFIID riid,
                      void** ppv) {
    auto get = reinterpret_cast<DllGetClassObjectFn>(module->symbol("DllGetClassObject"));
    // A module without the export fails with CO_E_ERRORINDLL but stays in the cache.
    if (!get)
        return fail(CO_E_ERRORINDLL, module->path() + " does not export DllGetClassObject");
    const HRESULT hr = get(clsid, riid, ppv);
    if (FAILED(hr))
        tLastDetail = module->path() + ": DllGetClassObject failed";
    return hr;
}

// Keyed by the exact path string, so two spellings of one file get separate entries. Failed loads
// are not cached and are retried on the next call. The lock is held across Module::load, so loads
// run one at a time.
std::shared_ptr<Module> cachedModule(const std::string& path, HRESULT* hr) {
    std::lock_guard lock(gModulesLock);
    auto& modules = loadedModules();
    if (auto it = modules.find(path); it != modules.end())
        return it->second;
    std::string detail;
    auto module = Module::load(path, hr, &detail);
    if (!module) {
        tLastDetail = detail;
        return nullptr;
    }
    modules.emplace(path, module);
    return module;
}

}  // namespace

HRESULT CoInitialize(void*) {
    // Post-increment: the first call on a thread sees 0 and returns S_OK, and later calls return
    // S_FALSE.
    return tInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // Never goes below zero, so extra calls are harmless.
    if (tInitCount > 0)
        --tInitCount;
}

std::string lastComErrorDetail() {
    return tLastDetail;
}

std::string absoluteModulePath(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // On a filesystem error the path is returned as given, and Module::load then rejects it as
    // relative.
    return error ? path : absolute.string();
}

std::shared_ptr<Module> Module::load(const std::string& path, HRESULT* hr, std::string* detail) {
    // dlopen searches the library path for a name without a slash, and takes any other relative
    // name from the current folder: the file checked below and the file loaded could differ, and
    // either could be someone else's. Registration always records absolute paths.
    if (path.empty() || path.front() != '/') {
        if (hr)
            *hr = CO_E_DLLNOTFOUND;
        if (detail)
            *detail = "\"" + path + "\" is not an absolute module path";
        return nullptr;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (hr)
            *hr = HRESULT_FROM_WIN32(126);  // ERROR_MOD_NOT_FOUND
        if (detail)
            *detail = path + ": no such module file";
        return nullptr;
    }
    ::dlerror();
    // RTLD_NOW resolves every symbol at load, so a module with unresolved imports fails here
    // rather than at a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        if (hr)
            *hr = CO_E_DLLNOTFOUND;
        if (detail)
            *detail = why ? why : path + ": cannot be loaded";
        return nullptr;
    }
    return std::make_shared<Module>(Token{}, handle, path);
}

// The cache and any caller holding the shared_ptr each keep the mapping alive; dlclose runs when
// the last of them is released.
Module::~Module() {
    ::dlclose(handle_);
}

void* Module::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    // Symbolic links are resolved; when realpath fails, the name the loader recorded is returned
    // unchanged.
    if (::realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (tInitCount == 0)
        return fail(CO_E_NOTINITIALIZED, "CoInitialize was not called");
    if (!(context & CLSCTX_INPROC_SERVER))
        return fail(REGDB_E_CLASSNOTREG, "only in-process servers are supported");
    namespace reg = ostrel::registry;
    const std::wstring keyPath = L"CLSID\\" + clsid.toWString() + L"\\InprocServer32";
    reg::HKEY key;
    const reg::LSTATUS status = reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, keyPath, reg::KEY_READ, key);
    if (status == reg::ERROR_FILE_NOT_FOUND)
        return fail(REGDB_E_CLASSNOTREG,
                    "HKEY_CLASSES_ROOT\\" + text::toUtf8(keyPath) + " is not in the registry");
    if (status != reg::ERROR_SUCCESS)
        return fail(REGDB_E_READREGDB,
                    "HKEY_CLASSES_ROOT\\" + text::toUtf8(keyPath) + ": " + reg::statusText(status));
    const auto path = reg::getString(key, L"");
    if (!path || path->empty())
        return fail(REGDB_E_CLASSNOTREG,
                    "HKEY_CLASSES_ROOT\\" + text::toUtf8(keyPath) + " names no module");
    HRESULT hr = S_OK;
    // The registry's path is used as written, without realpath, and Module::load rejects it unless
    // it is absolute.
    auto module = cachedModule(text::toUtf8(*path), &hr);
    if (!module)
        return hr;
    return classObjectOf(module, clsid, riid, ppv);
}

HRESULT CoGetClassObjectFromModule(const std::string& modulePath, REFCLSID clsid, REFIID riid,
                                   void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    char resolved[PATH_MAX];
    // realpath makes different spellings of one existing file share a cache entry; when it fails,
    // the path is only made absolute and the load then reports the missing file.
    const std::string path = ::realpath(modulePath.c_str(), resolved)
                                 ? std::string(resolved)
                                 : absoluteModulePath(modulePath);
    HRESULT hr = S_OK;
    auto module = cachedModule(path, &hr);
    if (!module)
        return hr;
    return classObjectOf(module, clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    // The factory reference is released when `factory` leaves scope.
    if (FAILED(hr))
        tLastDetail = "the class factory of " + clsid.toString() + " failed";
    return hr;
}

void CoFreeUnusedLibraries() {
    std::lock_guard lock(gModulesLock);
    auto& modules = loadedModules();
    for (auto it = modules.begin(); it != modules.end();) {
        // A module without DllCanUnloadNow is never released. Erasing drops only the cache's
        // reference, so the module is unmapped only if no caller still holds it.
        auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(it->second->symbol("DllCanUnloadNow"));
        if (canUnload && canUnload() == S_OK)
            it = modules.erase(it);
        else
            ++it;
    }
}

}  // namespace ostrel::com
