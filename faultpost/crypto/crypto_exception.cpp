/*
 * Turns a CryptoException's numeric code into the fixed text that a failure message shows.
 */
#include "faultpost/crypto/crypto_exception.h"

namespace faultpost {

std::wstring CryptoException::message() const {
    switch (code_) {
        case kInvalidPrivateKey:
            return L"Invalid Private Key";
        case kInvalidPublicKey:
            return L"Invalid Public Key";
        case kSignatureFailed:
            return L"Failed RSA Signature";
        case kPublicEncryptionFailed:
            return L"Failed RSA Public Encription";
        case kPrivateDecryptionFailed:
            return L"Failed RSA Private Decription";
        case kNoLegacyProvider:
            return L"Blowfish Unavailable, OpenSSL Legacy Provider Not Loaded";
        case kNoFreshKey:
            return L"Failed Symmetric Key Generation";
        // Any code without its own case, such as kUnknown (7), gets this generic text.
        default:
            return L"Unknown Cryptographic Exception";
    }
}

}  // namespace faultpost
