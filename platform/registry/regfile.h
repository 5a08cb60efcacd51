// The "Windows Registry Editor Version 5.00" text: export of a key tree, import of a file.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/registry.h"
#include "platform/registry/values.h"

namespace ostrel::registry {

// The first line of every .reg file.
inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

// One value as a .reg line without the line end, e.g. "name"=dword:00000001.
std::string formatValue(const Value& value);

// The header and the key's values as .reg text (no subkeys, no file header).
LSTATUS formatKey(std::wstring_view fullPath, std::string& out);

// The whole tree below `fullPath` as a complete .reg file.
LSTATUS exportTree(std::wstring_view fullPath, std::string& out);

// Applies a .reg file's text (UTF-8, or UTF-16LE with a byte-order mark). All or nothing: on
// any error nothing is changed and `error` says what and where ("line 7: ...").
bool importText(std::string_view text, std::string& error);

}  // namespace ostrel::registry
