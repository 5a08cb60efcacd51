// Owners for the OpenSSL objects the providers hold.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace ostrel::crypto::ossl {

// Takes the OpenSSL free function as a template argument, so each owner alias carries no deleter
// state.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        // unique_ptr calls this only for a non-null pointer, so an empty owner frees nothing.
        Free(p);
    }
};

using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using Md = std::unique_ptr<EVP_MD, Deleter<EVP_MD_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using Cipher = std::unique_ptr<EVP_CIPHER, Deleter<EVP_CIPHER_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

}  // namespace ostrel::crypto::ossl
