// Endpoint, proxy choice, configured time-out and CA bundle, and the uploader's failure texts.
#include <gtest/gtest.h>

#include "faultpost/upload/endpoint_url.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "faultpost/upload/find_http_proxy.h"
#include "faultpost/upload/proxy_settings.h"
#include "faultpost/upload/transport_config.h"
#include "upload_fixture.h"

namespace upload_test {
namespace {

using faultpost::ProxySettings;

struct ProxyCase {
    const wchar_t* text;
    bool found;
    const wchar_t* host;
    int port;
};

class ProxySelection : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxySelection, ChoosesTheHttpEntry) {
    const ProxyCase& c = GetParam();
    std::wstring host = L"stale";
    int port = -1;
    EXPECT_EQ(faultpost::selectHttpProxy(ProxySettings{true, c.text}, host, port), c.found);
    EXPECT_EQ(host, c.host);
    if (c.found) {
        EXPECT_EQ(port, c.port);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ProxySelection,
                         ::testing::Values(
                             // The examples the selection rules are defined by.
                             ProxyCase{L"proxy:8080", true, L"proxy", 8080},
                             ProxyCase{L"http=web:3128;https=sec:443", true, L"web", 3128},
                             ProxyCase{L"https=sec:443;http=web:80", true, L"web", 80},
                             ProxyCase{L"  http=web:3128  ;ftp=f:21", true, L"web", 3128},
                             ProxyCase{L"http=web", true, L"web", 0},
                             // An entry without a scheme is used whatever follows it.
                             ProxyCase{L"plain:1;http=web:2", true, L"plain", 1},
                             ProxyCase{L"http=web:81x;", true, L"web", 81},
                             // No plain-http entry: the https entry serves the (https) report call;
                             // never the whole text as a host name.
                             ProxyCase{L"https=sec:443", true, L"sec", 443},
                             ProxyCase{L"ftp=f:21;https=sec:8443", true, L"sec", 8443},
                             ProxyCase{L"ftp=f:21", false, L"", 0}, ProxyCase{L"", false, L"", 0}),
                         [](const auto& info) { return "Text" + std::to_string(info.index); });

TEST(ProxySelectionSwitchedOff, NoProxyEvenWithAStoredText) {
    std::wstring host;
    int port = 0;
    EXPECT_FALSE(faultpost::selectHttpProxy(ProxySettings{false, L"proxy:8080"}, host, port));
    EXPECT_TRUE(host.empty());
}

struct VariableCase {
    std::map<std::string, std::string> variables;
    bool enabled;
    const wchar_t* text;
};

class ProxyVariables : public ConfigFixture, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(ProxyVariables, BecomeTheProxyServerText) {
    for (const auto& [name, value] : GetParam().variables) {
        environment().set(name, value);
    }
    const ProxySettings settings = faultpost::systemProxySettings();
    EXPECT_EQ(settings.enabled, GetParam().enabled);
    EXPECT_EQ(settings.server, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ProxyVariables,
    ::testing::Values(
        VariableCase{{}, false, L""},
        VariableCase{{{"http_proxy", ""}, {"https_proxy", ""}}, false, L""},
        VariableCase{{{"http_proxy", "http://web:3128/"}}, true, L"http=web:3128"},
        VariableCase{{{"HTTP_PROXY", "web:3128"}}, true, L"http=web:3128"},
        VariableCase{
            {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:2"}}, true, L"http=low:1"},
        VariableCase{{{"http_proxy", "http://user:secret@web:3128"}}, true, L"http=web:3128"},
        VariableCase{{{"https_proxy", "http://sec:443"}}, true, L"https=sec:443"},
        VariableCase{
            {{"HTTPS_PROXY", "sec"}, {"http_proxy", "web:80"}}, true, L"http=web:80;https=sec"},
        // Variables curl would read on its own are not proxy settings here.
        VariableCase{{{"all_proxy", "http://any:1"}}, false, L""}),
    [](const auto& info) { return "Variables" + std::to_string(info.index); });

using ProxyEnvironment = ConfigFixture;

TEST_F(ProxyEnvironment, FindHttpProxyReadsTheEnvironment) {
    environment().set("https_proxy", "http://sec:8443");
    environment().set("http_proxy", "http://web:3128");
    std::wstring host;
    int port = 0;
    ASSERT_TRUE(faultpost::findHttpProxy(host, port));
    EXPECT_EQ(host, L"web");
    EXPECT_EQ(port, 3128);
}

TEST(EndpointUrl, InsertsTheServerTextUnchanged) {
    EXPECT_EQ(faultpost::endpointUrl(L"qr.example", true),
              L"https://qr.example/ws.php?type=xmlrpc");
    EXPECT_EQ(faultpost::endpointUrl(L"qr.example:8443", true),
              L"https://qr.example:8443/ws.php?type=xmlrpc");
    EXPECT_EQ(faultpost::endpointUrl(L"qr.example", false),
              L"http://qr.example/ws.php?type=xmlrpc");
}

using TransportConfig = ConfigFixture;

TEST_F(TransportConfig, TimeoutDefaultsTo120Seconds) {
    EXPECT_EQ(faultpost::uploadTimeoutSeconds(), 120);
    setConfigString(L"timeout", L"5");  // wrong type
    EXPECT_EQ(faultpost::uploadTimeoutSeconds(), 120);
    setConfigDword(L"timeout", 0);  // would mean "wait for ever"
    EXPECT_EQ(faultpost::uploadTimeoutSeconds(), 120);
    setConfigDword(L"timeout", 7);
    EXPECT_EQ(faultpost::uploadTimeoutSeconds(), 7);
}

TEST_F(TransportConfig, CaBundleIsOptional) {
    EXPECT_FALSE(faultpost::caBundlePath().has_value());
    setConfigString(L"ca_bundle", L"");
    EXPECT_FALSE(faultpost::caBundlePath().has_value());
    setConfigString(L"ca_bundle", L"/etc/ostrel/ca.pem");
    EXPECT_EQ(faultpost::caBundlePath(), std::optional<std::wstring>(L"/etc/ostrel/ca.pem"));
}

TEST(FileUploaderException, CodesGiveTheirTexts) {
    const std::pair<int, const wchar_t*> cases[] = {
        {0, L"Missing required response value"},
        {1, L"Unknown FileUploader exception"},
        {2, L"Server reports an invalid result code"},
        {3, L"Server fails required challenge"},
        {4, L"Server reports an invalid response"},
        {5, L"Unknown FileUploader exception"},
        {6, L"Can't connect to quality report server"},
        {7, L"Can't send internet request"},
        {8, L"Can't open connection to quality report server"},
        {-1, L"Unknown FileUploader exception"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(
            faultpost::FileUploaderException(static_cast<faultpost::UploadError>(code)).message(),
            text)
            << code;
    }
    EXPECT_EQ(
        faultpost::FileUploaderException(faultpost::UploadError::CallFailed, L"as given").message(),
        L"as given");
}

}  // namespace
}  // namespace upload_test
