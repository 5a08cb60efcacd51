#include "faultpost/report/configuration.h"

#include "faultpost/config/configuration_key.h"
#include "ostrel/build_settings.h"
#include "platform/text/utf.h"

namespace faultpost {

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
