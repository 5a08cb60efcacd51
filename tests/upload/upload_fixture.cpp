#include "upload_fixture.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "platform/registry/values.h"

namespace upload_test {

namespace reg = ostrel::registry;

namespace {

const std::filesystem::path kPeers = OSTREL_PEERS_DIR;
constexpr const wchar_t* kConfigurationKey = L"Software\\Calvex\\OSTREL\\QualityReport";

std::filesystem::path makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fp-upload-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

reg::HKEY configurationKey() {
    reg::HKEY key;
    EXPECT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kConfigurationKey, reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    return key;
}

}  // namespace

std::filesystem::path UploadFixture::pki_;

EnvironmentGuard::~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

void EnvironmentGuard::save(const std::string& name) {
    if (saved_.count(name) == 0) {
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
}

void EnvironmentGuard::set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void EnvironmentGuard::unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
}

void UploadFixture::SetUpTestSuite() {
    pki_ = makeTempDir();
    makeTestPki(pki_);
}

void UploadFixture::TearDownTestSuite() {
    std::filesystem::remove_all(pki_);
}

void ConfigFixture::SetUp() {
    dir_ = makeTempDir();
    environment_.set("OSTREL_MACHINE_HIVE", (dir_ / "machine.hive").string());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        environment_.unset(name);
    }
}

void ConfigFixture::TearDown() {
    std::filesystem::remove_all(dir_);
}

void ConfigFixture::setConfigString(const std::wstring& name, const std::wstring& value) {
    EXPECT_EQ(reg::setString(configurationKey(), name, value), reg::ERROR_SUCCESS);
}

void ConfigFixture::setConfigDword(const std::wstring& name, std::uint32_t value) {
    EXPECT_EQ(reg::setDword(configurationKey(), name, value), reg::ERROR_SUCCESS);
}

void UploadFixture::trustTestCa() {
    setConfigString(L"ca_bundle", (pki_ / "ca.pem").wstring());
}

std::filesystem::path UploadFixture::writePack(const std::string& bytes, const std::string& name) {
    const std::filesystem::path path = dir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::unique_ptr<PeerProcess> UploadFixture::startServer(const std::string& answer,
                                                        const std::string& cert) {
    return startReportServer(pki_, dir(), answer, cert);
}

std::unique_ptr<PeerProcess> UploadFixture::startProxy() {
    return std::make_unique<PeerProcess>(
        peerScript("connect_proxy.py"),
        std::vector<std::string>{"--log", (dir() / "proxy.log").string(), "--port-file",
                                 (dir() / "proxy.port").string(), "--lifetime", "120"},
        dir() / "proxy.port");
}

std::optional<std::string> UploadFixture::received(int n) const {
    const std::filesystem::path path = dir() / "store" / ("upload-" + std::to_string(n) + ".pack");
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return readFile(path);
}

std::string UploadFixture::serverLog() const {
    return readFile(dir() / "store" / "requests.log");
}

std::string UploadFixture::proxyLog() const {
    return readFile(dir() / "proxy.log");
}

std::wstring UploadFixture::serverText(int port) {
    return L"127.0.0.1:" + std::to_wstring(port);
}

void makeTestPki(const std::filesystem::path& pki) {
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
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

std::string peerScript(const std::string& name) {
    return (kPeers / name).string();
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    }
    return bytes;
}

}  // namespace upload_test
