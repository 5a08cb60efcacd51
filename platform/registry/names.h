// How the registry reads names: one case folding for key, value and root names, the three root
// names with their short forms, and a full key path split into its root and the path below it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace ostrel::registry {

// The form under which names compare equal (upper case by the C.UTF-8 rules, as UTF-8). Hive files
// store it beside every name, so it must never change.
std::string foldName(std::wstring_view name);

// One predefined root as a path names it.
struct RootName {
    const HKEY* key;
    std::wstring_view fullName;  // "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT"
};

// HKEY_LOCAL_MACHINE/HKLM, HKEY_CURRENT_USER/HKCU or HKEY_CLASSES_ROOT/HKCR in any case; nullopt
// for anything else.
std::optional<RootName> parseRootName(std::wstring_view name);

// A full key path such as "HKLM\Software\X".
struct KeyPath {
    RootName root;
    std::wstring subKey;  // empty for the root itself

    // The path with the root's full name ("HKEY_LOCAL_MACHINE\Software\X").
    std::wstring canonical() const;
};

// Splits a full key path at its first "\"; nullopt when it does not start with a root name.
std::optional<KeyPath> parseKeyPath(std::wstring_view full);

}  // namespace ostrel::registry
