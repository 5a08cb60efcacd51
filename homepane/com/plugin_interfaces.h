// The policy console's plug-in contract (type library Ostrel_PDPLUGINLib 1.0): four dual
// interfaces and two enumerations. A console includes this header to drive any plug-in; the
// virtual-table order is IUnknown's three, IDispatch's four, then the methods below in order.
#pragma once

#include "platform/com/dispatch.h"

namespace homepane {

using namespace ostrel::com;  // the COM types are the vocabulary of this contract

inline constexpr GUID LIBID_Ostrel_PDPLUGINLib{
    0xB586AA79, 0x2BA5, 0x40A5, {0x8B, 0x21, 0x32, 0xC8, 0x19, 0x53, 0x56, 0x5C}};
inline constexpr IID IID_IPDPlugin{
    0xB676D678, 0x68F4, 0x445F, {0xB2, 0x1E, 0x18, 0x31, 0x9A, 0x97, 0x8D, 0x6B}};
inline constexpr IID IID_IPDPluginCallback{
    0xB5EF10FB, 0x920C, 0x4599, {0x82, 0xA7, 0xC9, 0x0F, 0x30, 0xEB, 0x96, 0x71}};
inline constexpr IID IID_IPDXport{
    0xF2349D8F, 0x0BE6, 0x45E8, {0x84, 0xE4, 0x75, 0x27, 0x9E, 0xD2, 0xDF, 0x68}};
inline constexpr IID IID_IPDXportAliasGuidMapper{
    0x97A5EFFF, 0xBA34, 0x4180, {0x86, 0xF3, 0x28, 0xB7, 0x84, 0x5A, 0x16, 0x28}};

enum tagPDP_CATEGORY : INT {
    PDP_CAT_EXEC = 0,
    PDP_CAT_PERMISSION = 1,
    PDP_CAT_POLICIES = 2,
    PDP_CAT_GENERAL = 3,
    PDP_CAT_ASSIGNED_COMPONENTS = 4,
    PDP_CAT_ASSIGNED_COMPONENT = 5,
    PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY = 6,
    PDP_CAT_APPLICATIONS = 7,
    PDP_CAT_COMPONENTS = 8,
    PDP_CAT_OPTIONS = 9,
    PDP_CAT_ALIASES = 10,
    PDP_CAT_LOG_VIEWER = 11,
    PDP_CAT_SECURITY_LEVELS = 12,
    PDP_CAT_SECURITY_LEVEL = 13,
    PDP_CAT_START = 14,
};
using PDP_CATEGORY = tagPDP_CATEGORY;

enum tagPDP_IMPORT_METHOD : INT {
    PDP_IM_SKIP = 0,
    PDP_IM_REPLACE = 1,
    PDP_IM_MERGE = 2,
};
using PDP_IMPORT_METHOD = tagPDP_IMPORT_METHOD;

// Window handles are 64-bit values; here they carry the window's QWidget* (0 for none).
using HWND64 = ULONGLONG;

struct IPDPluginCallback;
struct IPDXportAliasGuidMapper;

struct IPDPlugin : IDispatch {
    static constexpr const IID& iid = IID_IPDPlugin;
    virtual HRESULT GetConfigCount(INT* nCount) = 0;
    virtual HRESULT GetInfo(INT nNdx, BSTR* bstrClass, PDP_CATEGORY* cat, BSTR* bstrName,
                            INT* nPosition) = 0;
    virtual HRESULT Create(HWND64 hwndParent, IPDPluginCallback* pCallback, HWND64* hwndChild) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetFirstAndLastTabStop(HWND64* hwndFirstTabStop, HWND64* hwndLastTabStop) = 0;
    virtual HRESULT Load(PDP_CATEGORY cat, BSTR bstrApp, BSTR bstrExtraData) = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT IsModified(LONG* bRetVal) = 0;
    virtual HRESULT ExecuteCommand(BSTR bstrCmd, LONG nArg, BSTR bstrArg) = 0;
    virtual HRESULT CopyTo(BSTR bstrTargetApp) = 0;
    virtual HRESULT Clear() = 0;

  protected:
    ~IPDPlugin() = default;
};

struct IPDPluginCallback : IDispatch {
    static constexpr const IID& iid = IID_IPDPluginCallback;
    // vRes may be null: the caller wants no result.
    virtual HRESULT LaunchEvent(BSTR bstrCmd, INT nArg, BSTR bstrArg, LONG bSynchronous,
                                VARIANT* vRes) = 0;
    virtual HRESULT SetMenu(INT id) = 0;
    virtual HRESULT SetToolBar(INT id, INT id2) = 0;
    virtual HRESULT SetAccelerator(INT id, INT id2) = 0;
    virtual HRESULT BrowseForProfile(PDP_CATEGORY cat, BSTR bstrForbiddenProfileName,
                                     BSTR bstrTitle, BSTR bstrTreeTitle, BSTR* bstrProfileName) = 0;

  protected:
    ~IPDPluginCallback() = default;
};

struct IPDXport : IDispatch {
    static constexpr const IID& iid = IID_IPDXport;
    virtual HRESULT Export(BSTR bstrXportMasterManifest, BSTR bstrSourceProfile,
                           BSTR bstrTargetProfile, LONG includeAliasValues) = 0;
    virtual HRESULT Import(BSTR bstrXportMasterManifest, BSTR bstrSourceProfile,
                           BSTR bstrTargetProfile, PDP_IMPORT_METHOD importMethod,
                           IPDXportAliasGuidMapper* xportAliasGuidMapper) = 0;

  protected:
    ~IPDXport() = default;
};

struct IPDXportAliasGuidMapper : IDispatch {
    static constexpr const IID& iid = IID_IPDXportAliasGuidMapper;
    virtual HRESULT Register(BSTR bstrMappedGuid, BSTR bstrMappedToGuid) = 0;
    virtual HRESULT Map(BSTR bstrMappedGuid, BSTR* bstrMappedToGuid) = 0;

  protected:
    ~IPDXportAliasGuidMapper() = default;
};

// Window handles as the interfaces carry them.
template <class W>
W* widgetFromHandle(HWND64 handle) {
    return reinterpret_cast<W*>(static_cast<std::uintptr_t>(handle));
}
template <class W>
HWND64 handleFromWidget(W* widget) {
    return static_cast<HWND64>(reinterpret_cast<std::uintptr_t>(widget));
}

}  // namespace homepane

// The dispatch tables (plugin_dispatch.cpp) that drive IDispatch and the type information.
namespace ostrel::com {
template <>
const DispInterface& dispTable<homepane::IPDPlugin>();
template <>
const DispInterface& dispTable<homepane::IPDPluginCallback>();
template <>
const DispInterface& dispTable<homepane::IPDXport>();
template <>
const DispInterface& dispTable<homepane::IPDXportAliasGuidMapper>();
}  // namespace ostrel::com
