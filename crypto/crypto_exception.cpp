/*
 * Maps each CryptoError to the fixed wide text that CryptoException passes to CodedError along
 * with the code, so one constructor covers every failure of the providers.
 */
#include "crypto/crypto_exception.h"

namespace ostrel::crypto {

namespace {

const wchar_t* codeText(CryptoError code) {
    switch (code) {
        case CryptoError::InvalidPrivateKey:
            return L"Invalid Private Key";
        case CryptoError::InvalidPublicKey:
            return L"Invalid Public Key";
        case CryptoError::SignatureFailed:
            return L"Failed RSA Signature";
        case CryptoError::PublicEncryptionFailed:
            return L"Failed RSA Public Encription";
        case CryptoError::PrivateDecryptionFailed:
            return L"Failed RSA Private Decription";
        case CryptoError::NoLegacyProvider:
            return L"Blowfish Unavailable, OpenSSL Legacy Provider Not Loaded";
        case CryptoError::NoFreshKey:
            return L"Failed Symmetric Key Generation";
        // UnknownMode and Unknown have no case of their own and land here, as does any value cast
        // into the enumeration outside its list.
        default:
            return L"Unknown Cryptographic Exception";
    }
}

}  // namespace

CryptoException::CryptoException(CryptoError code) : CodedError(code, codeText(code)) {}

}  // namespace ostrel::crypto
