#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "crypto/crypto_exception.h"
#include "crypto/crypto_library.h"
#include "crypto/hash_provider.h"
#include "crypto/public_encription_provider.h"
#include "crypto/signature_provider.h"
#include "crypto/symmetric_encription_provider.h"
#include "crypto/symmetric_key.h"
#include "formats/base64.h"
#include "ostrel/build_settings.h"
#include "tests/support/files.h"
#include "tests/support/key_files.h"
#include "tests/support/temp_dir.h"

namespace fptest = ostrel::test;

using namespace ostrel::crypto;
using fptest::shellQuote;
using ostrel::formats::base64Encode;

namespace {

std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

std::string someBytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return s;
}

template <typename F>
int codeOf(F&& f) {
    try {
        f();
    } catch (const CryptoException& e) {
        return static_cast<int>(e.code());
    }
    return -100;
}

}  // namespace

TEST(HashProvider, GivesStandardSha1InLowerCase) {
    struct Case {
        std::string input;
        std::string hex;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"\n", "adc83b19e793491b1c6ea0fd8b46cd9f32e592fc"},
    };
    for (const auto& c : cases) {
        HashProvider hash;
        EXPECT_EQ(hash.update(c.input.data(), c.input.size()), 1);
        EXPECT_EQ(hash.hexDigest(), c.hex) << c.input;
    }
}

TEST(HashProvider, PiecesGiveTheSameDigestAsOneCall) {
    const std::string data = someBytes(10000);
    HashProvider whole;
    whole.update(data.data(), data.size());
    HashProvider pieces;
    for (std::size_t at = 0; at < data.size(); at += 4096) {
        pieces.update(data.data() + at, std::min<std::size_t>(4096, data.size() - at));
    }
    pieces.update(data.data(), 0);
    EXPECT_EQ(whole.hexDigest(), pieces.hexDigest());
}

TEST(Base64, PadsToGroupsOfFour) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8="}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(base64Encode(in.data(), in.size()), out);
    const std::string big = someBytes(3 * 1024 * 1024 + 5);
    const std::string encoded = base64Encode(big.data(), big.size());
    EXPECT_EQ(encoded.size(), 4 * ((big.size() + 2) / 3));
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(CryptoException, MessagesByCode) {
    const std::pair<int, std::wstring> cases[] = {
        {0, L"Invalid Private Key"},
        {1, L"Invalid Public Key"},
        {2, L"Failed RSA Signature"},
        {3, L"Failed RSA Public Encription"},
        {4, L"Failed RSA Private Decription"},
        {5, L"Unknown Cryptographic Exception"},
        {6, L"Unknown Cryptographic Exception"},
        {7, L"Unknown Cryptographic Exception"},
        {-1, L"Unknown Cryptographic Exception"},
        {8, L"Blowfish Unavailable, OpenSSL Legacy Provider Not Loaded"},
        {9, L"Failed Symmetric Key Generation"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(CryptoException(static_cast<CryptoError>(code)).message(), text);
}

class KeyFilesTest : public ::testing::Test {
  protected:
    fptest::TempDir dir;
};

TEST_F(KeyFilesTest, SignatureVerifiesWithOpensslForEveryPrivateKeyForm) {
    struct Case {
        const char* stem;
        int bits;
        fptest::KeyForm form;
        const char* passPhrase;
        std::size_t base64Length;
    } cases[] = {
        {"trad1024", 1024, fptest::KeyForm::Traditional, "", 172},
        {"pkcs8-1024", 1024, fptest::KeyForm::Pkcs8, "", 172},
        {"trad-enc", 1024, fptest::KeyForm::Traditional, "JmT", 172},
        {"pkcs8-enc2048", 2048, fptest::KeyForm::Pkcs8, "JmT", 344},
    };
    const std::string message = "<?xml version=\"1.0\"?><catalog unique=\"x\">\n</catalog>";
    const std::string messageFile = dir.file("message");
    fptest::writeFile(messageFile, message);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        auto keys = fptest::makeKeys(dir.path(), c.stem, c.bits, c.form, c.passPhrase);
        SignatureProvider signer(wide(keys.privatePem), "JmT");
        signer.update(message.data(), 10);
        signer.update(message.data() + 10, message.size() - 10);
        const std::string signature = signer.sign();
        ASSERT_EQ(signature.size(), c.base64Length);
        if (c.bits == 1024) {
            EXPECT_EQ(signature.back(), '=');
        }
        const std::string b64 = dir.file(std::string(c.stem) + ".b64");
        const std::string sig = dir.file(std::string(c.stem) + ".sig");
        fptest::writeFile(b64, signature + "\n");
        ASSERT_EQ(
            fptest::run("openssl base64 -d -A -in " + shellQuote(b64) + " -out " + shellQuote(sig)),
            0);
        EXPECT_EQ(fptest::run("openssl dgst -sha1 -verify " + shellQuote(keys.publicPem) +
                              " -signature " + shellQuote(sig) + " " + shellQuote(messageFile) +
                              " >/dev/null"),
                  0);
    }
}

TEST_F(KeyFilesTest, UnreadableKeysRaiseTheProviderCode) {
    auto plain = fptest::makeKeys(dir.path(), "plain", 1024);
    auto locked = fptest::makeKeys(dir.path(), "locked", 1024, fptest::KeyForm::Traditional, "JmT");
    const std::string garbage = dir.file("garbage.pem");
    fptest::writeFile(garbage, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    const std::string ecKey = dir.file("ec.pem");
    ASSERT_EQ(fptest::run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                          shellQuote(ecKey)),
              0);
    struct Case {
        const char* what;
        std::string path;
        std::string passPhrase;
    };
    const Case privateCases[] = {{"missing file", dir.file("none.pem"), "JmT"},
                                 {"wrong pass phrase", locked.privatePem, "DoV"},
                                 {"public key file", plain.publicPem, "JmT"},
                                 {"garbage", garbage, "JmT"},
                                 {"not RSA", ecKey, "JmT"}};
    for (const auto& c : privateCases) {
        EXPECT_EQ(codeOf([&] { SignatureProvider p(wide(c.path), c.passPhrase); }), 0) << c.what;
    }
    const Case publicCases[] = {{"missing file", dir.file("none.pem"), "DoV"},
                                {"bare PKCS #1 public key", plain.rsaPublicPem, "DoV"},
                                {"private key file", plain.privatePem, "DoV"},
                                {"garbage", garbage, "DoV"}};
    for (const auto& c : publicCases) {
        EXPECT_EQ(codeOf([&] { PublicEncriptionProvider p(wide(c.path), c.passPhrase); }), 1)
            << c.what;
    }
}

TEST_F(KeyFilesTest, PublicEncryptionDecryptsWithOpensslPkeyutl) {
    for (int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        auto keys =
            fptest::makeKeys(dir.path(), std::string("k").append(std::to_string(bits)), bits);
        PublicEncriptionProvider provider(wide(keys.publicPem), "DoV");
        ASSERT_EQ(provider.size(), bits / 8);
        const std::string secret = someBytes(20);
        std::vector<unsigned char> first(provider.size()), second(provider.size());
        EXPECT_EQ(provider.encrypt(secret.data(), secret.size(), first.data()), provider.size());
        provider.encrypt(secret.data(), secret.size(), second.data());
        EXPECT_NE(first, second) << "PKCS #1 padding is random";
        const std::string enc = dir.file("secret.enc");
        fptest::writeFile(enc, std::string(first.begin(), first.end()));
        EXPECT_EQ(fptest::runOutput("openssl pkeyutl -decrypt -inkey " +
                                    shellQuote(keys.privatePem) + " -in " + shellQuote(enc)),
                  secret);
        // PKCS #1 v1.5 leaves room for size() - 11 bytes.
        const std::string tooLong = someBytes(provider.size() - 10);
        EXPECT_EQ(codeOf([&] { provider.encrypt(tooLong.data(), tooLong.size(), first.data()); }),
                  3);
    }
}

namespace {
std::string keyHex(const SymmetricKey& key) {
    return fptest::toHexString(std::string(reinterpret_cast<const char*>(key.data()), 16));
}
}  // namespace

TEST(SymmetricEncription, CfbPiecesMatchOneCallAndOpensslDecrypts) {
    fptest::TempDir dir;
    const std::string data = someBytes(10000);
    SymmetricKey key;
    std::vector<unsigned char> whole(data.size());
    SymmetricEncriptionProvider oneCall(key, CipherMode::Cfb64);
    EXPECT_EQ(oneCall.encrypt(data.data(), data.size(), whole.data()), data.size());

    std::vector<unsigned char> pieces(data.size());
    SymmetricEncriptionProvider chunked(key, CipherMode::Cfb64);
    std::size_t at = 0;
    for (std::size_t n : {4096u, 4096u, 1808u, 0u}) {
        EXPECT_EQ(chunked.encrypt(data.data() + at, n, pieces.data() + at), n);
        at += n;
    }
    EXPECT_EQ(whole, pieces);

    const std::string enc = dir.file("payload.enc");
    fptest::writeFile(enc, std::string(whole.begin(), whole.end()));
    EXPECT_EQ(fptest::runOutput("openssl enc -d -bf-cfb -provider legacy -provider default -K " +
                                keyHex(key) + " -iv " + ostrel::build::kCipherIvHex + " -in " +
                                shellQuote(enc)),
              data);
}

TEST(SymmetricEncription, CbcPadsEveryCall) {
    fptest::TempDir dir;
    SymmetricKey key;
    for (std::size_t n : {1u, 7u, 8u, 9u, 4096u}) {
        SCOPED_TRACE(n);
        const std::string data = someBytes(n);
        std::vector<unsigned char> out(n + 8);
        SymmetricEncriptionProvider provider(key, CipherMode::Cbc);
        const std::size_t written = provider.encrypt(data.data(), n, out.data());
        EXPECT_EQ(written, (n / 8 + 1) * 8);
        const std::string enc = dir.file("cbc.enc");
        fptest::writeFile(enc, std::string(out.begin(), out.begin() + written));
        EXPECT_EQ(fptest::runOutput("openssl enc -d -bf-cbc -provider legacy -provider default "
                                    "-K " +
                                    keyHex(key) + " -iv " + ostrel::build::kCipherIvHex + " -in " +
                                    shellQuote(enc)),
                  data);
    }
}

TEST(SymmetricEncription, EmptyPieceWritesNothingAndUnknownModeRaisesFive) {
    SymmetricKey key("0123456789abcdef", 16);
    SymmetricEncriptionProvider provider(key, CipherMode::Cfb64);
    unsigned char out[8] = {0x55};
    EXPECT_EQ(provider.encrypt("", 0, out), 0u);
    EXPECT_EQ(out[0], 0x55);
    try {
        SymmetricEncriptionProvider bad(key, static_cast<CipherMode>(2));
        FAIL() << "mode 2 accepted";
    } catch (const CryptoException& e) {
        EXPECT_EQ(e.code(), CryptoError::UnknownMode);
        EXPECT_EQ(e.message(), L"Unknown Cryptographic Exception");
    }
}

TEST(SymmetricKey, FreshKeysAreTwentyBytesAndDiffer) {
    SymmetricKey a;
    SymmetricKey b;
    ASSERT_EQ(a.length(), 20);
    ASSERT_EQ(b.length(), 20);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(a.data()), 20),
              std::string(reinterpret_cast<const char*>(b.data()), 20));
    const unsigned char raw[] = {1, 2, 3};
    SymmetricKey given(raw, sizeof raw);
    EXPECT_EQ(given.length(), 3);
    EXPECT_EQ(given.data()[2], 3);
}

TEST(CryptoLibrary, WithoutTheLegacyProviderBlowfishRaisesAClearError) {
    fptest::TempDir emptyModules;
    CryptoLibrary library(emptyModules.path().string());
    EXPECT_FALSE(library.hasLegacy());
    EXPECT_EQ(codeOf([&] { library.blowfish(CipherMode::Cfb64); }),
              static_cast<int>(CryptoError::NoLegacyProvider));
    EXPECT_TRUE(library.sha1() != nullptr) << "SHA-1 comes from the built-in default provider";
    EXPECT_TRUE(CryptoLibrary::instance().hasLegacy());
}

TEST(Iv, ParsesSixteenHexDigitsOnly) {
    std::array<unsigned char, 8> iv{};
    EXPECT_TRUE(parseIv("4f5354524C495631", iv));
    EXPECT_EQ(iv[0], 0x4f);
    EXPECT_EQ(iv[4], 0x4c);
    EXPECT_FALSE(parseIv("4f53", iv));
    EXPECT_FALSE(parseIv("4f5354524c49563g", iv));
}
