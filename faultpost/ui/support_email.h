#pragma once

#include <string>

namespace faultpost {

// The support address named in the details dialog: the configuration value "support_email" when
// present, else the build setting.
std::wstring supportEmail();

}  // namespace faultpost
