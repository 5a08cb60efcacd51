// Shared set-up of the upload tests: a temporary folder and machine hive, no proxy variables,
// the test certificates, and the report-server and proxy peers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "peer_process.h"

namespace upload_test {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
  public:
    ~EnvironmentGuard();
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

  private:
    void save(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// A temporary folder and machine hive, and no proxy variables, for one test.
class ConfigFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Values of the configuration key in the test's machine hive.
    void setConfigString(const std::wstring& name, const std::wstring& value);
    void setConfigDword(const std::wstring& name, std::uint32_t value);

    const std::filesystem::path& dir() const { return dir_; }
    EnvironmentGuard& environment() { return environment_; }

  private:
    std::filesystem::path dir_;
    EnvironmentGuard environment_;
};

// Adds the test certificates and the report-server and proxy peers.
class UploadFixture : public ConfigFixture {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // Trusts the test CA for the report server.
    void trustTestCa();

    std::filesystem::path writePack(const std::string& bytes, const std::string& name = "r.pack");

    // The report-server peer answering as `answer` with the certificate `cert` (base name).
    std::unique_ptr<PeerProcess> startServer(const std::string& answer,
                                             const std::string& cert = "server");
    std::unique_ptr<PeerProcess> startProxy();

    // The n-th PACK file the server stored (1-based), or nullopt.
    std::optional<std::string> received(int n) const;
    std::string serverLog() const;
    std::string proxyLog() const;

    static std::wstring serverText(int port);
    static std::filesystem::path pki() { return pki_; }

  private:
    static std::filesystem::path pki_;
};

// Makes the test certificates in `pki` (tests/peers/make_test_pki.sh).
void makeTestPki(const std::filesystem::path& pki);

// The report-server peer answering as `answer` with the certificate `cert` (base name) of `pki`;
// it stores what it receives in `dir`/store.
std::unique_ptr<PeerProcess> startReportServer(const std::filesystem::path& pki,
                                               const std::filesystem::path& dir,
                                               const std::string& answer,
                                               const std::string& cert = "server");

// A test name made of the letters and digits of `text`.
std::string testName(const std::string& text);

// The path of a peer script in tests/peers.
std::string peerScript(const std::string& name);
std::string readFile(const std::filesystem::path& path);
// Bytes 0..255 repeated, `size` long.
std::string patternBytes(std::size_t size);

}  // namespace upload_test
