// The description tables of the four contract interfaces: the IDispatch side of every
// implementation (ours and the console's) and the type information come from these rows.
#include "homepane/com/plugin_interfaces.h"

namespace ostrel::com {

using namespace homepane;

// Rows follow the interface's declaration order. Of IPDPlugin's methods only IsModified is marked
// DispRetval::LastParam; the other pointer parameters stay plain arguments in this table.
template <>
const DispInterface& dispTable<IPDPlugin>() {
    // The function-local static is built on the first call, with initialisation made thread-safe
    // by the language, and every later call returns the same object.
    static const DispInterface table{
        u"IPDPlugin",
        IID_IPDPlugin,
        u"IPDPlugin Interface",
        {
            dispMethod<&IPDPlugin::GetConfigCount>(u"GetConfigCount", {u"nCount"}),
            dispMethod<&IPDPlugin::GetInfo>(
                u"GetInfo", {u"nNdx", u"bstrClass", u"cat", u"bstrName", u"nPosition"}),
            dispMethod<&IPDPlugin::Create>(u"Create", {u"hwndParent", u"pCallback", u"hwndChild"}),
            dispMethod<&IPDPlugin::Close>(u"Close", {}),
            dispMethod<&IPDPlugin::GetFirstAndLastTabStop>(
                u"GetFirstAndLastTabStop", {u"hwndFirstTabStop", u"hwndLastTabStop"}),
            dispMethod<&IPDPlugin::Load>(u"Load", {u"cat", u"bstrApp", u"bstrExtraData"}),
            dispMethod<&IPDPlugin::Save>(u"Save", {}),
            dispMethod<&IPDPlugin::IsModified>(u"IsModified", {u"bRetVal"}, DispRetval::LastParam),
            dispMethod<&IPDPlugin::ExecuteCommand>(u"ExecuteCommand",
                                                   {u"bstrCmd", u"nArg", u"bstrArg"}),
            dispMethod<&IPDPlugin::CopyTo>(u"CopyTo", {u"bstrTargetApp"}),
            dispMethod<&IPDPlugin::Clear>(u"Clear", {}),
        }};
    // The static lives until program end, so callers may keep the returned reference.
    return table;
}

// vRes is marked as LaunchEvent's result parameter; SetDirty passes null for it and so asks for no
// result.
template <>
const DispInterface& dispTable<IPDPluginCallback>() {
    static const DispInterface table{
        u"IPDPluginCallback",
        IID_IPDPluginCallback,
        u"IPDPlugin Callback Interface",
        {
            dispMethod<&IPDPluginCallback::LaunchEvent>(
                u"LaunchEvent", {u"bstrCmd", u"nArg", u"bstrArg", u"bSynchronous", u"vRes"},
                DispRetval::LastParam),
            dispMethod<&IPDPluginCallback::SetMenu>(u"SetMenu", {u"id"}),
            dispMethod<&IPDPluginCallback::SetToolBar>(u"SetToolBar", {u"id", u"id2"}),
            dispMethod<&IPDPluginCallback::SetAccelerator>(u"SetAccelerator", {u"id", u"id2"}),
            dispMethod<&IPDPluginCallback::BrowseForProfile>(
                u"BrowseForProfile",
                {u"cat", u"bstrForbiddenProfileName", u"bstrTitle", u"bstrTreeTitle",
                 u"bstrProfileName"},
                DispRetval::LastParam),
        }};
    return table;
}

// The parameter names match CPDGeneralPlugin::Export and ::Import, which read only the two profile
// arguments.
template <>
const DispInterface& dispTable<IPDXport>() {
    static const DispInterface table{
        u"IPDXport",
        IID_IPDXport,
        u"IPDXport Interface",
        {
            dispMethod<&IPDXport::Export>(
                u"Export", {u"bstrXportMasterManifest", u"bstrSourceProfile", u"bstrTargetProfile",
                            u"includeAliasValues"}),
            dispMethod<&IPDXport::Import>(
                u"Import", {u"bstrXportMasterManifest", u"bstrSourceProfile", u"bstrTargetProfile",
                            u"importMethod", u"xportAliasGuidMapper"}),
        }};
    return table;
}

// Only Map is marked with a result parameter, its bstrMappedToGuid out value; Register returns
// nothing beyond its HRESULT.
template <>
const DispInterface& dispTable<IPDXportAliasGuidMapper>() {
    static const DispInterface table{
        u"IPDXportAliasGuidMapper",
        IID_IPDXportAliasGuidMapper,
        u"IPDXportAliasGuidMapper Interface",
        {
            dispMethod<&IPDXportAliasGuidMapper::Register>(
                u"Register", {u"bstrMappedGuid", u"bstrMappedToGuid"}),
            dispMethod<&IPDXportAliasGuidMapper::Map>(
                u"Map", {u"bstrMappedGuid", u"bstrMappedToGuid"}, DispRetval::LastParam),
        }};
    return table;
}

}  // namespace ostrel::com
