// Registration helpers of the COM runtime: component categories (the component-category
// manager's keys) and type libraries (the keys RegisterTypeLib writes), all under
// HKEY_CLASSES_ROOT.
#pragma once

#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace ostrel::com {

// ---- component categories -----------------------------------------------------------------
struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    std::u16string description;  // cut to 127 characters when registered
};
inline constexpr std::size_t kMaxCategoryDescription = 127;

// HKCR\Component Categories\{catid}: the description under the locale's hex name ("409").
HRESULT RegisterCategories(const std::vector<CATEGORYINFO>& categories);
// HKCR\CLSID\{clsid}\Implemented Categories\{catid} for each category.
HRESULT RegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories);
// Removes those category keys (the "Implemented Categories" key itself stays).
HRESULT UnRegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories);

// ---- type libraries -----------------------------------------------------------------------
enum SYSKIND : INT { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3, SYS_LINUX64 = 4 };

struct CoClassDesc {
    std::u16string_view name;
    CLSID clsid;
    std::u16string_view help;
    std::vector<const DispInterface*> interfaces;  // the first is the default
};

// A type library as a description held in the module (this runtime's type-library resource).
struct TypeLibDesc {
    std::u16string_view name;
    GUID libid;
    WORD majorVersion = 1;
    WORD minorVersion = 0;
    LCID lcid = 0;
    SYSKIND syskind = SYS_LINUX64;
    std::u16string_view help;
    WORD flags = 0;
    std::vector<const DispInterface*> interfaces;
    std::vector<CoClassDesc> coclasses;
};

// HKCR\TypeLib\{libid}\major.minor (help string), its FLAGS, HELPDIR and lcid\platform (path),
// and HKCR\Interface\{iid} for every dual interface of the library.
HRESULT RegisterTypeLib(const TypeLibDesc& lib, const std::string& path,
                        const std::string& helpDir);
// Removes what RegisterTypeLib wrote for that library version, locale and platform; S_OK when
// nothing of it is registered.
HRESULT UnRegisterTypeLib(const TypeLibDesc& lib);

// The help directory of a type-library file: its path up to the last "\\", "/" or ":".
std::string typeLibHelpDir(const std::string& path);

}  // namespace ostrel::com
