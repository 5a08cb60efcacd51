// Identifiers of the homepane COM server: its class, type library and component category.
#pragma once

#include "platform/com/types.h"

namespace homepane {

inline constexpr ostrel::com::CLSID CLSID_PDGeneralPlugin{
    0x055DDB31, 0x9F48, 0x4F47, {0x90, 0xF4, 0x66, 0xEE, 0x0E, 0x69, 0xBD, 0xEE}};
inline constexpr ostrel::com::GUID LIBID_HOMEPANELib{
    0x9AF1175D, 0x7EC0, 0x476D, {0xB1, 0xA3, 0xE7, 0x81, 0x3C, 0x6C, 0x13, 0x42}};
inline constexpr ostrel::com::CATID CATID_QuillmarkPlugins{
    0x6BBCD29E, 0xA21E, 0x4CD4, {0xBC, 0x61, 0x01, 0x8F, 0xEA, 0x36, 0x6B, 0x9C}};

inline constexpr ostrel::com::LCID kCategoryLocale = 1033;

// String resources of the module.
inline constexpr int IDS_GENERAL = 18101;
inline constexpr int IDS_PLUGIN_CATEGORY = 18102;
// Registry-script resource of the module.
inline constexpr int IDR_PDGENERALPLUGIN = 18102;

}  // namespace homepane
