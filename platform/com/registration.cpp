/*
 * Writes and removes the HKEY_CLASSES_ROOT keys for component categories and type libraries
 * through the registry wrapper, turning each registry status into an HRESULT. Key paths are built
 * as strings from GUIDs, hex locale names and version names. The small helpers below create a key
 * with its default value, delete a tree while treating a missing key as done, and test whether a
 * key still has subkeys. Registration stops at the first failing call and leaves what it already
 * wrote. Type-library removal deletes from the platform entry upward, dropping each parent key
 * only once nothing else is left under it.
 */
#include "platform/com/registration.h"

#include <cstdio>

#include "platform/registry/values.h"
#include "platform/text/utf.h"

namespace ostrel::com {

namespace reg = ostrel::registry;

namespace {

constexpr GUID kAutomationProxy{
    0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::wstring wide(std::u16string_view s) {
    return text::fromUtf16(s);
}
std::wstring wide(const std::string& s) {
    return text::fromUtf8(s);
}

// Lower-case hex without leading zeros: LCID 1033 (0x409) gives "409", and 0 gives "0".
std::wstring hexName(unsigned value) {
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%x", value);
    return buf;
}

HRESULT fromStatus(reg::LSTATUS status) {
    return status == reg::ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// Creates `path` below HKCR and sets its default value (unless `value` is null).
HRESULT writeKey(const std::wstring& path, const std::wstring* value, reg::HKEY* opened = nullptr) {
    reg::HKEY key;
    reg::LSTATUS status = reg::RegCreateKeyEx(HKEY_CLASSES_ROOT, path, reg::KEY_ALL_ACCESS, key);
    if (status == reg::ERROR_SUCCESS && value)
        status = reg::setString(key, L"", *value);
    // `opened` receives the key even when setting the value failed, so callers must check the
    // returned HRESULT before using it.
    if (opened)
        *opened = std::move(key);
    return fromStatus(status);
}

HRESULT deleteTree(const std::wstring& path) {
    const reg::LSTATUS status = reg::RegDeleteTree(HKEY_CLASSES_ROOT, path);
    // A key that is already gone counts as removed, so removing twice, or removing what was never
    // registered, succeeds.
    return status == reg::ERROR_FILE_NOT_FOUND ? S_OK : fromStatus(status);
}

bool hasSubkeys(const std::wstring& path) {
    reg::HKEY key;
    // A key that cannot be opened reports no subkeys, which lets callers go on to delete it;
    // deleteTree then treats a missing key as success.
    if (reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, path, reg::KEY_READ, key) != reg::ERROR_SUCCESS)
        return false;
    std::vector<std::wstring> names;
    reg::listSubkeys(key, names);
    return !names.empty();
}

std::wstring versionName(const TypeLibDesc& lib) {
    return std::to_wstring(lib.majorVersion) + L"." + std::to_wstring(lib.minorVersion);
}

const wchar_t* platformName(SYSKIND kind) {
    switch (kind) {
        case SYS_WIN16:
            return L"win16";
        case SYS_WIN32:
            return L"win32";
        case SYS_MAC:
            return L"mac";
        case SYS_WIN64:
            return L"win64";
        // SYS_LINUX64, and any value outside the enumeration, fall through to "linux64".
        case SYS_LINUX64:
            break;
    }
    return L"linux64";
}

}  // namespace

HRESULT RegisterCategories(const std::vector<CATEGORYINFO>& categories) {
    for (const CATEGORYINFO& c : categories) {
        reg::HKEY key;
        HRESULT hr = writeKey(L"Component Categories\\" + c.catid.toWString(), nullptr, &key);
        if (FAILED(hr))
            return hr;
        const std::u16string_view text =
            std::u16string_view(c.description).substr(0, kMaxCategoryDescription);
        // The description is stored as a value named by the hex locale, so each locale of a
        // category keeps its own text under the same key.
        hr = fromStatus(reg::setString(key, hexName(c.lcid), wide(text)));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT RegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories) {
    for (const CATID& catid : categories) {
        const HRESULT hr = writeKey(
            L"CLSID\\" + clsid.toWString() + L"\\Implemented Categories\\" + catid.toWString(),
            nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UnRegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories) {
    for (const CATID& catid : categories) {
        const HRESULT hr = deleteTree(L"CLSID\\" + clsid.toWString() +
                                      L"\\Implemented Categories\\" + catid.toWString());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

std::string typeLibHelpDir(const std::string& path) {
    // Any of the three separators ends the directory: "C:\lib\a.tlb" gives "C:\lib", and "a.tlb"
    // gives an empty string.
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

HRESULT RegisterTypeLib(const TypeLibDesc& lib, const std::string& path,
                        const std::string& helpDir) {
    const std::wstring libKey = L"TypeLib\\" + lib.libid.toWString() + L"\\" + versionName(lib);
    const std::wstring help = wide(lib.help);
    HRESULT hr = writeKey(libKey, &help);
    const std::wstring flags = std::to_wstring(lib.flags);
    // Each step runs only while every earlier one succeeded, so hr carries the first failure
    // through to the end.
    if (SUCCEEDED(hr))
        hr = writeKey(libKey + L"\\FLAGS", &flags);
    const std::wstring file = wide(path);
    if (SUCCEEDED(hr))
        hr =
            writeKey(libKey + L"\\" + hexName(lib.lcid) + L"\\" + platformName(lib.syskind), &file);
    const std::wstring dir = wide(helpDir);
    if (SUCCEEDED(hr))
        hr = writeKey(libKey + L"\\HELPDIR", &dir);
    // Dual interfaces are marshalled by the automation proxy, described by this library.
    const std::wstring proxy = kAutomationProxy.toWString();
    const std::wstring libid = lib.libid.toWString();
    for (const DispInterface* itf : lib.interfaces) {
        // The check heads the loop, so a failure before or inside the loop ends it before more
        // keys are written.
        if (FAILED(hr))
            break;
        const std::wstring itfKey = L"Interface\\" + itf->iid.toWString();
        const std::wstring name = wide(itf->name);
        hr = writeKey(itfKey, &name);
        if (SUCCEEDED(hr))
            hr = writeKey(itfKey + L"\\ProxyStubClsid", &proxy);
        if (SUCCEEDED(hr))
            hr = writeKey(itfKey + L"\\ProxyStubClsid32", &proxy);
        reg::HKEY typeLibKey;
        if (SUCCEEDED(hr))
            hr = writeKey(itfKey + L"\\TypeLib", &libid, &typeLibKey);
        // typeLibKey is only set by a writeKey that succeeded, which is why this step is guarded
        // by the same hr.
        if (SUCCEEDED(hr))
            hr = fromStatus(reg::setString(typeLibKey, L"Version", versionName(lib)));
    }
    // Any failing call, whatever its own code, is reported as TYPE_E_REGISTRYACCESS; keys written
    // before it stay.
    return FAILED(hr) ? TYPE_E_REGISTRYACCESS : S_OK;
}

HRESULT UnRegisterTypeLib(const TypeLibDesc& lib) {
    const std::wstring libRoot = L"TypeLib\\" + lib.libid.toWString();
    const std::wstring libKey = libRoot + L"\\" + versionName(lib);
    // Interfaces go only when they still name this library.
    for (const DispInterface* itf : lib.interfaces) {
        const std::wstring itfKey = L"Interface\\" + itf->iid.toWString();
        reg::HKEY key;
        // An interface whose TypeLib key cannot be opened is skipped rather than treated as an
        // error.
        if (reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, itfKey + L"\\TypeLib", reg::KEY_READ, key) !=
            reg::ERROR_SUCCESS)
            continue;
        const auto owner = reg::getString(key, L"");
        // The key is closed before the tree that holds it is deleted.
        key.reset();
        // A value that is missing or does not parse to this library's LIBID leaves the interface
        // key in place.
        if (owner && Guid::parse(*owner) == lib.libid && FAILED(deleteTree(itfKey)))
            return TYPE_E_REGISTRYACCESS;
    }
    // The locale's platform entry, then whatever of the version key is left empty of files.
    const std::wstring localeKey = libKey + L"\\" + hexName(lib.lcid);
    if (FAILED(deleteTree(localeKey + L"\\" + platformName(lib.syskind))))
        return TYPE_E_REGISTRYACCESS;
    if (!hasSubkeys(localeKey))
        deleteTree(localeKey);
    bool otherLocales = false;
    {
        reg::HKEY key;
        std::vector<std::wstring> names;
        if (reg::RegOpenKeyEx(HKEY_CLASSES_ROOT, libKey, reg::KEY_READ, key) == reg::ERROR_SUCCESS)
            reg::listSubkeys(key, names);
        // FLAGS and HELPDIR are written for every version, so only some other subkey, a further
        // locale, keeps the version key. With locales "0" and "409", removing "409" leaves version
        // 1.0 in place.
        for (const auto& n : names)
            if (n != L"FLAGS" && n != L"HELPDIR")
                otherLocales = true;
    }
    if (!otherLocales && FAILED(deleteTree(libKey)))
        return TYPE_E_REGISTRYACCESS;
    // Last, the LIBID key goes once no version is left under it; as with the locale key, a failure
    // here is ignored.
    if (!hasSubkeys(libRoot))
        deleteTree(libRoot);
    return S_OK;
}

}  // namespace ostrel::com
