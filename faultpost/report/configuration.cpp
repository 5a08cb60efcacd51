#include "faultpost/report/configuration.h"

#include <vector>

#include "faultpost/report/registry_root.h"
#include "ostrel/build_settings.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace reg = ostrel::registry;

bool openConfiguration(reg::HKEY& key) {
    return reg::RegOpenKeyEx(RegistryRoot::instance().machineRoot(), kConfigurationKeyPath,
                             reg::KEY_READ, key) == reg::ERROR_SUCCESS;
}

std::optional<std::wstring> readText(const reg::HKEY& key, const std::wstring& name) {
    reg::DWORD type = reg::REG_NONE;
    reg::DWORD size = 0;
    if (reg::RegQueryValueEx(key, name, &type, nullptr, &size) != reg::ERROR_SUCCESS ||
        type != reg::REG_SZ || size == 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(size);
    if (reg::RegQueryValueEx(key, name, &type, data.data(), &size) != reg::ERROR_SUCCESS ||
        type != reg::REG_SZ) {
        return std::nullopt;
    }
    return ostrel::text::fromUtf16LeBytes(data.data(), size);
}

std::optional<std::wstring> configurationText(const std::wstring& name) {
    reg::HKEY key;
    if (!openConfiguration(key))
        return std::nullopt;
    return readText(key, name);
}

namespace {
std::string passPhrase(const wchar_t* valueName, const char* built) {
    if (auto configured = configurationText(valueName))
        return ostrel::text::toUtf8(*configured);
    return built;
}
}  // namespace

std::string privateKeyPassPhrase() {
    return passPhrase(L"product_private_key_passphrase", ostrel::build::kPrivateKeyPassphrase);
}

std::string publicKeyPassPhrase() {
    return passPhrase(L"qualityreport_public_key_passphrase", ostrel::build::kPublicKeyPassphrase);
}

std::wstring distributionTag() {
    return ostrel::text::fromUtf8(ostrel::build::kDistributionTag);
}

}  // namespace faultpost
