// The in-process COM runtime: apartment initialisation, class look-up through
// HKCR\CLSID\{clsid}\InprocServer32 and in-process modules loaded with dlopen.
#pragma once

#include <memory>
#include <string>

#include "platform/com/unknown.h"

namespace ostrel::com {

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Per-thread initialisation count: S_OK the first time on a thread, S_FALSE after.
HRESULT CoInitialize(void* reserved = nullptr);
void CoUninitialize();

// The class object of `clsid` from the module registered for it.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** ppv);
// Creates an instance of `clsid` through its class object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
// The class object of `clsid` from a module given by path, without the registry.
HRESULT CoGetClassObjectFromModule(const std::string& modulePath, REFCLSID clsid, REFIID riid,
                                   void** ppv);
// Unloads every loaded module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Details of the last failure on this thread (the loader's message, the registry key), for tools.
std::string lastComErrorDetail();

// `path` made absolute against the current folder (unchanged when empty or already absolute), for
// a module path a user typed.
std::string absoluteModulePath(const std::string& path);

// A module mapped into the process; unmapped when the last owner lets go.
class Module {
  public:
    // Loads `path`, which must be absolute; on failure returns null with the HRESULT in *hr and
    // the reason in *detail.
    static std::shared_ptr<Module> load(const std::string& path, HRESULT* hr, std::string* detail);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The named exported function, or null.
    void* symbol(const char* name) const;
    const std::string& path() const { return path_; }

    struct Token {
        explicit Token() = default;
    };
    Module(Token, void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  private:
    void* handle_;
    std::string path_;
};

// The full path of the module (shared library or program) that contains `address`.
std::string modulePathOf(const void* address);

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

}  // namespace ostrel::com
