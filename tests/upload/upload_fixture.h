// Shared set-up of the upload tests: a temporary folder and machine hive, no proxy variables,
// the test certificates, and the report-server and proxy peers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "peer_process.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace upload_test {

using ostrel::test::EnvironmentGuard;
using ostrel::test::readFile;

// A temporary folder and machine hive, and no proxy variables, for one test.
class ConfigFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Values of the configuration key in the test's machine hive.
    void setConfigString(const std::wstring& name, const std::wstring& value);
    void setConfigDword(const std::wstring& name, std::uint32_t value);

    const std::filesystem::path& dir() const { return dir_->path(); }
    EnvironmentGuard& environment() { return environment_; }

  private:
    std::optional<ostrel::test::TempDir> dir_;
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
    static std::filesystem::path pki() { return pki_->path(); }

  private:
    static std::optional<ostrel::test::TempDir> pki_;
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
// What a peer has logged so far: empty when it has logged nothing (a peer writes its log file
// with the first request it sees).
std::string logText(const std::filesystem::path& path);
// Bytes 0..255 repeated, `size` long.
std::string patternBytes(std::size_t size);

}  // namespace upload_test
