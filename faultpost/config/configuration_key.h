// The one reader of the configuration key (machine root, "Software\Calvex\OSTREL\QualityReport"):
// the report, the transport and the dialogs take their settings through it. Values are read each
// time they are needed, never cached.
#pragma once

#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace faultpost {

// The configuration key opened for reading; an empty (false) key when it does not exist.
ostrel::registry::HKEY openConfiguration();

// A REG_SZ value of `key` up to its first terminator; nullopt when it is missing, of another
// type or empty (size 0).
std::optional<std::wstring> readText(const ostrel::registry::HKEY& key, const std::wstring& name);

// A text value of the configuration key; nullopt when the key or the value is missing.
std::optional<std::wstring> configurationText(const std::wstring& name);

}  // namespace faultpost
