// Helpers shared by the faultpost suites: temporary folders, files, shell commands and key files
// made with the openssl command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace fptest {

// A fresh folder under $TMPDIR, removed with everything in it when the owner goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Runs a shell command; returns its exit status (-1 when it could not run).
int run(const std::string& command);
// Runs a shell command and returns its standard output.
std::string runOutput(const std::string& command);
// Quotes a text for the shell.
std::string shellQuote(const std::string& text);

enum class KeyForm { Traditional, Pkcs8 };

struct KeyFiles {
    std::string privatePem;    // the private key, in the requested form
    std::string publicPem;     // SubjectPublicKeyInfo
    std::string rsaPublicPem;  // bare PKCS #1 "RSA PUBLIC KEY"
};

// Makes an RSA key pair in `dir` with the openssl command line; `passPhrase` non-empty encrypts
// the private key with AES-128 under it.
KeyFiles makeKeys(const std::filesystem::path& dir, const std::string& stem, int bits,
                  KeyForm form = KeyForm::Pkcs8, const std::string& passPhrase = {});

std::string toHexString(const std::string& bytes);

}  // namespace fptest
