/*
 * Computes SHA-1 through an OpenSSL EVP context that Context owns and frees. The constructor
 * initialises it, update feeds bytes, and digest finalises once. Each failing OpenSSL step throws
 * FormatError (DigestFailed).
 */
#include "formats/file_digest.h"

#include <openssl/evp.h>

#include "formats/format_error.h"
#include "platform/text/hex.h"

namespace ostrel::formats {

struct FileDigest::Context {
    // May be null; the constructor checks before initialising, and a throw there still frees it
    // through context_.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

[[noreturn]] void failed() {
    throw FormatError(FormatErrorCode::DigestFailed, "SHA-1 is not available");
}

}  // namespace

FileDigest::FileDigest() : context_(std::make_unique<Context>()) {
    if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha1(), nullptr) != 1)
        failed();
}

FileDigest::~FileDigest() = default;

void FileDigest::update(const void* bytes, std::size_t length) {
    if (EVP_DigestUpdate(context_->ctx, bytes, length) != 1)
        failed();
}

std::string FileDigest::digest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_->ctx, md, &size) != 1)
        failed();
    // size is 20 for SHA-1.
    return std::string(reinterpret_cast<const char*>(md), size);
}

std::string FileDigest::hexDigest() {
    // Finalises the context, so it counts as the single use, just as digest() does.
    const std::string bytes = digest();
    return text::hexEncode(bytes.data(), bytes.size());
}

}  // namespace ostrel::formats
