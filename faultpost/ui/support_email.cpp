/*
 * Resolves the support address, preferring the configured "support_email" value over the UTF-8
 * build default.
 */
#include "faultpost/ui/support_email.h"

#include "faultpost/config/configuration_key.h"
#include "ostrel/build_settings.h"
#include "platform/text/utf.h"

namespace faultpost {

std::wstring supportEmail() {
    return configurationText(L"support_email")
        .value_or(ostrel::text::fromUtf8(ostrel::build::kSupportEmail));
}

}  // namespace faultpost
