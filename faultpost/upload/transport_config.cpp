/*
 * Reads the upload time-out and the CA bundle path from the configuration key, falling back to the
 * defaults when the key or the value is absent.
 */
#include "faultpost/upload/transport_config.h"

#include <climits>

#include "faultpost/config/configuration_key.h"
#include "platform/registry/values.h"

namespace faultpost {

namespace reg = ostrel::registry;

int uploadTimeoutSeconds() {
    const reg::HKEY key = openConfiguration();
    if (!key) {
        return kDefaultUploadTimeoutSeconds;
    }
    const std::optional<reg::DWORD> seconds = reg::getDword(key, L"timeout");
    if (!seconds || *seconds == 0) {
        return kDefaultUploadTimeoutSeconds;
    }
    // Values above INT_MAX, up to 4294967295, are clamped rather than wrapping to a negative
    // time-out.
    return *seconds > INT_MAX ? INT_MAX : static_cast<int>(*seconds);
}

std::optional<std::wstring> caBundlePath() {
    const reg::HKEY key = openConfiguration();
    if (!key) {
        return std::nullopt;
    }
    std::optional<std::wstring> path = reg::getString(key, L"ca_bundle");
    // An empty string means the system's store, the same as having no value.
    if (path && path->empty()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace faultpost
