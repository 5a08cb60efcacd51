/*
 * Gives the upload tests their shared set-up: a per-suite folder of test certificates made once by
 * a peer script, and a per-test folder that also holds the machine hive and everything the peers
 * write. SetUpTestSuite must run before pki() is used, and SetUp before dir(), because both
 * dereference optionals that are empty otherwise. SetUp sets OSTREL_MACHINE_HIVE to a file inside
 * the test folder before any configuration value is written. Peers are started as scripts that
 * report their port through a file in the test folder. The results they leave there are then read
 * back as stored packs and logs.
 */
#include "upload_fixture.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/registry/registry.h"
#include "platform/registry/values.h"

namespace upload_test {

namespace reg = ostrel::registry;

namespace {

// Set at build time, so peer scripts are found whatever the working directory of the test binary.
const std::filesystem::path kPeers = OSTREL_PEERS_DIR;
constexpr const wchar_t* kConfigurationKey = L"Software\\Calvex\\OSTREL\\QualityReport";

// Opens or creates the configuration key with full access on each call; a failure is recorded by
// EXPECT_EQ and the test goes on.
reg::HKEY configurationKey() {
    reg::HKEY key;
    EXPECT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kConfigurationKey, reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    return key;
}

}  // namespace

// Static so the certificates are made once and shared by every test of the suite; it is empty
// outside SetUpTestSuite and TearDownTestSuite.
std::optional<ostrel::test::TempDir> UploadFixture::pki_;

void UploadFixture::SetUpTestSuite() {
    pki_.emplace("fp-upload-pki");
    makeTestPki(pki());
}

void UploadFixture::TearDownTestSuite() {
    pki_.reset();
}

void ConfigFixture::SetUp() {
    dir_.emplace("fp-upload");
    // Set before any configuration write of the test.
    environment_.set("OSTREL_MACHINE_HIVE", (dir() / "machine.hive").string());
    // Both spellings are cleared so that no proxy inherited from the environment reaches a test; a
    // test that wants a proxy sets one through environment().
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        environment_.unset(name);
    }
}

void ConfigFixture::TearDown() {
    dir_.reset();
}

void ConfigFixture::setConfigString(const std::wstring& name, const std::wstring& value) {
    EXPECT_EQ(reg::setString(configurationKey(), name, value), reg::ERROR_SUCCESS);
}

void ConfigFixture::setConfigDword(const std::wstring& name, std::uint32_t value) {
    EXPECT_EQ(reg::setDword(configurationKey(), name, value), reg::ERROR_SUCCESS);
}

void UploadFixture::trustTestCa() {
    setConfigString(L"ca_bundle", (pki() / "ca.pem").wstring());
}

std::filesystem::path UploadFixture::writePack(const std::string& bytes, const std::string& name) {
    const std::filesystem::path path = dir() / name;
    // Binary mode keeps the bytes unchanged; the temporary stream is closed at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::unique_ptr<PeerProcess> UploadFixture::startServer(const std::string& answer,
                                                        const std::string& cert) {
    return startReportServer(pki(), dir(), answer, cert);
}

std::unique_ptr<PeerProcess> UploadFixture::startProxy() {
    return std::make_unique<PeerProcess>(
        peerScript("connect_proxy.py"),
        std::vector<std::string>{"--log", (dir() / "proxy.log").string(), "--port-file",
                                 (dir() / "proxy.port").string(), "--lifetime", "120"},
        dir() / "proxy.port");
}

std::optional<std::string> UploadFixture::received(int n) const {
    // The server numbers what it stores from 1, e.g. n = 2 reads store/upload-2.pack.
    const std::filesystem::path path = dir() / "store" / ("upload-" + std::to_string(n) + ".pack");
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return readFile(path);
}

std::string UploadFixture::serverLog() const {
    return logText(dir() / "store" / "requests.log");
}

std::string UploadFixture::proxyLog() const {
    return logText(dir() / "proxy.log");
}

std::wstring UploadFixture::serverText(int port) {
    return L"127.0.0.1:" + std::to_wstring(port);
}

void makeTestPki(const std::filesystem::path& pki) {
    // ASSERT_TRUE in a void function returns from this function only; the caller goes on.
    ASSERT_TRUE(runProgram({peerScript("make_test_pki.sh"), pki.string()}));
}

std::unique_ptr<PeerProcess> startReportServer(const std::filesystem::path& pki,
                                               const std::filesystem::path& dir,
                                               const std::string& answer, const std::string& cert) {
    return std::make_unique<PeerProcess>(
        peerScript("report_server.py"),
        std::vector<std::string>{
            "--cert", (pki / (cert + ".pem")).string(), "--key", (pki / (cert + ".key")).string(),
            "--store", (dir / "store").string(), "--port-file", (dir / "server.port").string(),
            "--answer", answer, "--lifetime", "120"},
        dir / "server.port");
}

std::string testName(const std::string& text) {
    std::string name;
    for (char c : text) {
        // The cast keeps bytes above 127 from reaching isalnum as negative values; "fault:7:Quota
        // of reports exceeded" becomes "fault7Quotaofreportsexceeded", a name gtest accepts.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

std::string peerScript(const std::string& name) {
    return (kPeers / name).string();
}

std::string logText(const std::filesystem::path& path) {
    return std::filesystem::exists(path) ? readFile(path) : std::string();
}

std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The odd factor 7 makes each block of 256 hold every byte value once, and i / 256 shifts
        // each block: i = 1 gives 7, i = 256 gives (1792 + 1) & 0xff = 1.
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    }
    return bytes;
}

}  // namespace upload_test
