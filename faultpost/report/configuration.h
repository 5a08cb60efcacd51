// Readers of the configuration key (machine root, "Software\Calvex\OSTREL\QualityReport").
// Values are read each time they are needed, never cached.
#pragma once

#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace faultpost {

// Opens the configuration key for reading; false when it does not exist.
bool openConfiguration(ostrel::registry::HKEY& key);

// A REG_SZ value of `key` up to its first terminator; nullopt when it is missing, of another
// type or empty (size 0).
std::optional<std::wstring> readText(const ostrel::registry::HKEY& key, const std::wstring& name);

// A text value of the configuration key; nullopt when the key or the value is missing.
std::optional<std::wstring> configurationText(const std::wstring& name);

// The pass phrases of the two key files: the configuration values
// "product_private_key_passphrase" and "qualityreport_public_key_passphrase" when present, else
// the build settings. Never logged or shown.
std::string privateKeyPassPhrase();
std::string publicKeyPassPhrase();

// The catalog's `lk` attribute, a build setting.
std::wstring distributionTag();

}  // namespace faultpost
