#include "faultpost/crypto/crypto_exception.h"

namespace faultpost {

std::wstring CryptoException::message() const {
    switch (code_) {
        case 0: return L"Invalid Private Key";
        case 1: return L"Invalid Public Key";
        case 2: return L"Failed RSA Signature";
        case 3: return L"Failed RSA Public Encription";
        case 4: return L"Failed RSA Private Decription";
        default: return L"Unknown Cryptographic Exception";
    }
}

}  // namespace faultpost
