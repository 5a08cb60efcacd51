// RSA key files made with the openssl command line, as the product's installer makes them.
#pragma once

#include <filesystem>
#include <string>

namespace ostrel::test {

enum class KeyForm { Traditional, Pkcs8 };

struct KeyFiles {
    std::string privatePem;    // the private key, in the requested form
    std::string publicPem;     // SubjectPublicKeyInfo
    std::string rsaPublicPem;  // bare PKCS #1 "RSA PUBLIC KEY"
};

// Makes an RSA key pair in `dir`; a non-empty `passPhrase` encrypts the private key with AES-128
// under it. Throws std::runtime_error when openssl fails.
KeyFiles makeKeys(const std::filesystem::path& dir, const std::string& stem, int bits,
                  KeyForm form = KeyForm::Pkcs8, const std::string& passPhrase = {});

}  // namespace ostrel::test
