#include "tests/crypto/test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fptest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fptest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

int run(const std::string& command) {
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string runOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

KeyFiles makeKeys(const std::filesystem::path& dir, const std::string& stem, int bits, KeyForm form,
                  const std::string& passPhrase) {
    KeyFiles keys{(dir / (stem + "-private.pem")).string(), (dir / (stem + "-public.pem")).string(),
                  (dir / (stem + "-rsapublic.pem")).string()};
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

std::string toHexString(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace fptest
