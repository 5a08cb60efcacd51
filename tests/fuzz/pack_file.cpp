// A PACK file as the report server receives it. An input that starts with the PACK header is the
// whole file; any other input is taken as the zip package and encrypted into a well-formed PACK
// file under the fuzz keys, so that mutations reach the zip, catalog and signature checks behind
// the RSA layer. Either way the inspection verifies or refuses with a reason, and extraction
// writes only base names into its own folder, private files no larger than their bound.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "crypto/crypto_library.h"
#include "crypto/key_file.h"
#include "crypto/symmetric_encription_provider.h"
#include "tests/fuzz/fuzz_support.h"
#include "verify/inspect_error.h"
#include "verify/pack_inspector.h"

namespace fs = std::filesystem;
namespace pi = ostrel::verify;

namespace {

constexpr std::string_view kHeaderMagic{"PACK\0\0", 6};
const std::string kKeys = OSTREL_FUZZ_KEYS;
const std::string kSecret = "fuzz-secret-20-bytes";

// The header and the RSA-encrypted secret that every wrapped input starts with.
std::string packHead() {
    const ostrel::crypto::ossl::PKey key =
        ostrel::crypto::readPublicKey(fs::path(kKeys + "/server_public.pem").wstring(), "");
    ostrel::crypto::ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(
        ostrel::crypto::CryptoLibrary::instance().context(), key.get(), nullptr));
    std::string encrypted(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())), '\0');
    std::size_t length = encrypted.size();
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(encrypted.data()), &length,
                         reinterpret_cast<const unsigned char*>(kSecret.data()),
                         kSecret.size()) != 1)
        __builtin_trap();
    const auto n = static_cast<std::uint32_t>(length);
    const char size[4] = {static_cast<char>(n), static_cast<char>(n >> 8),
                          static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
    return std::string(kHeaderMagic) + std::string(size, 4) + encrypted.substr(0, length);
}

std::string wrapped(std::string_view zip) {
    static const std::string head = packHead();
    static const ostrel::crypto::ossl::Cipher cipher =
        ostrel::crypto::CryptoLibrary::instance().blowfish(ostrel::crypto::CipherMode::Cfb64);
    const std::array<unsigned char, 8> iv = ostrel::crypto::cipherIv();
    ostrel::crypto::ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string payload(zip.size(), '\0');
    int written = 0;
    if (!ctx ||
        EVP_EncryptInit_ex2(ctx.get(), cipher.get(),
                            reinterpret_cast<const unsigned char*>(kSecret.data()), iv.data(),
                            nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(payload.data()), &written,
                          reinterpret_cast<const unsigned char*>(zip.data()),
                          static_cast<int>(zip.size())) != 1)
        __builtin_trap();
    return head + payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = ostrel::fuzz::asText(data, size);
    const std::string packPath = ostrel::fuzz::scratchDir() + "/in.pack";
    const fs::path extractDir = ostrel::fuzz::scratchDir() + "/extracted";
    ostrel::fuzz::writeBytes(packPath, input.substr(0, kHeaderMagic.size()) == kHeaderMagic
                                           ? std::string(input)
                                           : wrapped(input));
    fs::remove_all(extractDir);
    fs::create_directory(extractDir);

    pi::InspectOptions options;
    options.packPath = packPath;
    options.serverKey = kKeys + "/server_private.pem";
    options.productKey = kKeys + "/product_public.pem";
    options.extractDir = extractDir.string();
    // Bounds a fuzzer reaches with small inputs; the defaults would let one input inflate GiBs.
    options.limits.maxEntryBytes = 4u << 20;
    options.limits.maxTotalBytes = 6u << 20;
    try {
        const pi::InspectResult result = pi::inspectPack(options);
        for (const auto& file : result.files) {
            if (fs::path(file.extractedTo).parent_path() != extractDir ||
                fs::file_size(file.extractedTo) != file.size ||
                file.size > options.limits.maxEntryBytes ||
                (fs::status(file.extractedTo).permissions() & fs::perms::all) !=
                    (fs::perms::owner_read | fs::perms::owner_write))
                __builtin_trap();
        }
    } catch (const pi::InspectError&) {
    }
    return 0;
}
