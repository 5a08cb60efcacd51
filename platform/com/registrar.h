// The registry-script engine: runs a registration script of the form
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'Name'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// in either direction. Registration creates every key and value ("ForceRemove" deletes the key
// whole first, "Delete" only deletes it). Removal deletes every key with all its subkeys except
// "NoRemove" keys, which stay and are only walked into (their "val" values are removed).
// "%NAME%" is replaced from the given table; "%%" stands for "%".
#pragma once

#include <map>
#include <string>

#include "platform/com/types.h"

namespace ostrel::com {

using RegistrarReplacements = std::map<std::wstring, std::wstring>;

enum class RegistrarDirection { Register, Unregister };

// S_OK, the first failing registry call as an HRESULT, or DISP_E_EXCEPTION for a script that
// cannot be parsed (reason in *error when given).
HRESULT runRegistryScript(const std::wstring& script, const RegistrarReplacements& replacements,
                          RegistrarDirection direction, std::string* error = nullptr);

}  // namespace ostrel::com
