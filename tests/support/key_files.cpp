/*
 * Generates one RSA key with the openssl command line, then derives three files from it: the
 * private key in the requested form, optionally encrypted under the passphrase, plus two encodings
 * of the public key. Every command runs with stderr discarded, and a nonzero exit throws naming
 * the command.
 */
#include "tests/support/key_files.h"

#include <stdexcept>

#include "tests/support/files.h"

namespace ostrel::test {

KeyFiles makeKeys(const std::filesystem::path& dir, const std::string& stem, int bits, KeyForm form,
                  const std::string& passPhrase) {
    KeyFiles keys{(dir / (stem + "-private.pem")).string(), (dir / (stem + "-public.pem")).string(),
                  (dir / (stem + "-rsapublic.pem")).string()};
    // The unencrypted key stays in dir as stem-plain.pem; every output is converted from it, so
    // all three files hold the same key pair.
    const std::string plain = (dir / (stem + "-plain.pem")).string();
    auto check = [](const std::string& cmd) {
        if (run(cmd + " 2>/dev/null") != 0)
            throw std::runtime_error("failed: " + cmd);
    };
    check("openssl genrsa -out " + shellQuote(plain) + " " + std::to_string(bits));
    std::string convert =
        "openssl rsa -in " + shellQuote(plain) + " -out " + shellQuote(keys.privatePem);
    if (form == KeyForm::Traditional)
        convert += " -traditional";
    if (!passPhrase.empty())
        convert += " -aes128 -passout " + shellQuote("pass:" + passPhrase);
    check(convert);
    check("openssl rsa -in " + shellQuote(plain) + " -pubout -out " + shellQuote(keys.publicPem));
    check("openssl rsa -in " + shellQuote(plain) + " -RSAPublicKey_out -out " +
          shellQuote(keys.rsaPublicPem));
    return keys;
}

}  // namespace ostrel::test
