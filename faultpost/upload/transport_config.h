// Transport settings read from the configuration key, each read when a call is made.
#pragma once

#include <optional>
#include <string>

namespace faultpost {

// The time-out of a call when none is configured.
inline constexpr int kDefaultUploadTimeoutSeconds = 120;

// "timeout" (REG_DWORD, seconds); 120 when missing, of another type or 0 (0 would mean no
// time-out at all and could leave the dialog waiting for ever).
int uploadTimeoutSeconds();

// "ca_bundle" (file path of the certificates that the report server's chain must lead to); none
// when missing or empty, which means the system's bundle.
std::optional<std::wstring> caBundlePath();

}  // namespace faultpost
