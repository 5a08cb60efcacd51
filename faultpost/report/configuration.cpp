/*
 * Supplies the report's two pass phrases and its distribution tag, preferring a configured value
 * and falling back to the build settings.
 */
#include "faultpost/report/configuration.h"

#include "faultpost/config/configuration_key.h"
#include "ostrel/build_settings.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace {
ostrel::sys::SecretString passPhrase(const wchar_t* valueName, const char* built) {
    std::optional<std::wstring> configured = configurationText(valueName);
    // No configured value: the built-in phrase is used as it stands.
    if (!configured)
        return ostrel::sys::SecretString(built);
    ostrel::sys::SecretString text(ostrel::text::toUtf8(*configured));
    // The wide copy is wiped once converted, so afterwards only the returned SecretString holds
    // the phrase.
    ostrel::sys::wipe(*configured);
    return text;
}
}  // namespace

ostrel::sys::SecretString privateKeyPassPhrase() {
    return passPhrase(L"product_private_key_passphrase", ostrel::build::kPrivateKeyPassphrase);
}

ostrel::sys::SecretString publicKeyPassPhrase() {
    return passPhrase(L"qualityreport_public_key_passphrase", ostrel::build::kPublicKeyPassphrase);
}

std::wstring distributionTag() {
    return ostrel::text::fromUtf8(ostrel::build::kDistributionTag);
}

}  // namespace faultpost
