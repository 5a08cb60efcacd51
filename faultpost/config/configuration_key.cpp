/*
 * Reads string settings from the configuration key below HKEY_LOCAL_MACHINE: configurationText
 * opens the key on each call, and readText fetches one REG_SZ value in two queries. A missing key,
 * a missing value and a value of another type all come back as nullopt, not as an error.
 */
#include "faultpost/config/configuration_key.h"

#include <vector>

#include "formats/report_record.h"
#include "platform/registry/report_root.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace reg = ostrel::registry;

reg::HKEY openConfiguration() {
    reg::HKEY key;
    if (reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, ostrel::formats::kQualityReportKeyPath,
                          reg::KEY_READ, key) != reg::ERROR_SUCCESS) {
        // The key is reset so that it tests false, which is what callers check instead of an error
        // code.
        key.reset();
    }
    return key;
}

std::optional<std::wstring> readText(const reg::HKEY& key, const std::wstring& name) {
    reg::DWORD type = reg::REG_NONE;
    reg::DWORD size = 0;
    // This first query passes no buffer and learns only the type and the size in bytes, e.g. 8 for
    // three UTF-16 characters plus the terminator.
    if (reg::RegQueryValueEx(key, name, &type, nullptr, &size) != reg::ERROR_SUCCESS ||
        type != reg::REG_SZ || size == 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(size);
    // The type is checked again because the value can be rewritten between the two queries.
    if (reg::RegQueryValueEx(key, name, &type, data.data(), &size) != reg::ERROR_SUCCESS ||
        type != reg::REG_SZ) {
        return std::nullopt;
    }
    return ostrel::text::fromUtf16LeBytes(data.data(), size);
}

std::optional<std::wstring> configurationText(const std::wstring& name) {
    const reg::HKEY key = openConfiguration();
    if (!key)
        return std::nullopt;
    return readText(key, name);
}

}  // namespace faultpost
