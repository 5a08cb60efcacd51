// The report's settings: read from the configuration key, with the build settings as fall-back.
#pragma once

#include <string>

#include "platform/system/secret.h"

namespace faultpost {

// The pass phrases of the two key files: the configuration values
// "product_private_key_passphrase" and "qualityreport_public_key_passphrase" when present, else
// the build settings. Never logged or shown, and wiped once their owner goes.
ostrel::sys::SecretString privateKeyPassPhrase();
ostrel::sys::SecretString publicKeyPassPhrase();

// The catalog's `lk` attribute, a build setting.
std::wstring distributionTag();

}  // namespace faultpost
