// The module's resources: string table, registry script and version, kept in its Qt resources
// under their resource numbers.
#pragma once

#include <string>

namespace homepane {

// The string of that number, or an empty string.
std::u16string LoadResString(int id);
// The registry script resource of that number (empty when missing).
std::wstring LoadRegistryScript(int id);

}  // namespace homepane
