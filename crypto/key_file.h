// Reading RSA keys from PEM files with a pass phrase and no prompt.
#pragma once

#include <string>

#include "crypto/ossl_ptr.h"

namespace ostrel::crypto {

// An RSA private key, traditional or PKCS #8 PEM, optionally encrypted; raises
// CryptoError::InvalidPrivateKey when the file cannot be opened or holds no readable RSA private
// key.
ossl::PKey readPrivateKey(const std::wstring& path, const std::string& passPhrase);

// An RSA public key as SubjectPublicKeyInfo PEM ("PUBLIC KEY"); raises
// CryptoError::InvalidPublicKey otherwise (a bare PKCS #1 "RSA PUBLIC KEY" included).
ossl::PKey readPublicKey(const std::wstring& path, const std::string& passPhrase);

}  // namespace ostrel::crypto
