// Uploads to the HTTPS report-server peer: what arrives, how each answer is judged, TLS checks,
// failures of the connection, and the proxy.
#include <gtest/gtest.h>

#include "faultpost/upload/endpoint_url.h"
#include "faultpost/upload/file_uploader.h"
#include "faultpost/upload/xmlrpc_client.h"
#include "platform/text/utf.h"
#include "upload_fixture.h"

namespace upload_test {
namespace {

using faultpost::FileUploader;
using faultpost::FileUploaderException;

// The message of the FileUploaderException the upload raises; empty when it succeeds.
std::wstring uploadFailure(const std::wstring& server, const std::filesystem::path& pack) {
    // A new FileUploader for each call; exceptions of other types propagate and fail the test.
    try {
        FileUploader(server).upload(pack.string());
    } catch (const FileUploaderException& error) {
        return error.message();
    }
    return {};
}

bool isClientDescription(const std::wstring& message) {
    // Both spellings are treated as having no description: "Unknown error" comes from an empty
    // fault and "Unknown Error" from a client that cannot be set up, as tests below show.
    return !message.empty() && message != L"Unknown error" && message != L"Unknown Error";
}

class Upload : public UploadFixture {
  protected:
    void SetUp() override {
        // The base SetUp runs first so that the ca_bundle setting goes into this test's hive.
        UploadFixture::SetUp();
        trustTestCa();
    }
};

TEST_F(Upload, ServerReceivesExactlyThePackBytes) {
    const auto server = startServer("int:0");
    int n = 0;
    // Sizes around the base64 groups of 3, an empty file, and one of several read slices.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{3 * 1024 * 1024 + 2}}) {
        const std::string bytes = patternBytes(size);
        EXPECT_EQ(uploadFailure(serverText(server->port()), writePack(bytes)), L"") << size;
        // Each upload is stored as the next numbered file, so n counts the uploads made so far.
        EXPECT_EQ(received(++n), bytes) << size;
    }
    const std::string log = serverLog();
    EXPECT_NE(log.find(R"("path": "/ws.php?type=xmlrpc")"), std::string::npos) << log;
    // "params": 1 in the server log counts the arguments of the call.
    EXPECT_NE(log.find(R"("method": "ostrelcommunity.uploadQualityReport", "params": 1)"),
              std::string::npos)
        << log;
}

// The progress hears of every byte of the request and may stop it: a cancelled upload stores
// nothing on the server and is no failure.
TEST_F(Upload, ProgressCountsTheRequestAndCancelStopsIt) {
    const auto server = startServer("int:0");
    const std::string bytes = patternBytes(6 * 1024 * 1024);
    const std::filesystem::path pack = writePack(bytes);
    std::uint64_t lastSent = 0;
    std::uint64_t lastTotal = 0;
    // Checks that sent never goes back and keeps the last report of each value.
    const auto record = [&](std::uint64_t sent, std::uint64_t total) {
        EXPECT_GE(sent, lastSent);
        lastSent = sent;
        lastTotal = total;
        return faultpost::TransferControl::Continue;
    };
    EXPECT_EQ(FileUploader(serverText(server->port())).upload(pack.string(), record),
              faultpost::UploadOutcome::Sent);
    EXPECT_EQ(received(1), bytes);
    // Total counts the request body, not the file: 6 MiB is divisible by 3, so its base64 text
    // alone is 8 MiB, and the XML around it makes the total larger still.
    EXPECT_GT(lastTotal, bytes.size() / 3 * 4);
    // The last report covers the whole body.
    EXPECT_EQ(lastSent, lastTotal);

    // Continues on the reports with sent equal to 0 and cancels on the first one after bytes have
    // gone out, so the cancel comes mid-request.
    const auto cancelOnceSending = [](std::uint64_t sent, std::uint64_t) {
        return sent > 0 ? faultpost::TransferControl::Cancel : faultpost::TransferControl::Continue;
    };
    EXPECT_EQ(FileUploader(serverText(server->port())).upload(pack.string(), cancelOnceSending),
              faultpost::UploadOutcome::Cancelled);
    // Slot 1 holds the first upload, so slot 2 would be the cancelled one.
    EXPECT_FALSE(received(2).has_value());
}

// A file cut short after the upload started fails with the reader's own message, not with the
// transport's "aborted by callback".
TEST_F(Upload, FileCutShortWhileSendingFailsWithTheReadError) {
    const auto server = startServer("int:0");
    const std::filesystem::path pack = writePack(patternBytes(8 * 1024 * 1024));
    // The init-capture keeps state between calls; the file shrinks from 8 MiB to 1000 bytes on the
    // first progress report, after the upload has started.
    const auto cutOnFirstCall = [&, cut = false](std::uint64_t, std::uint64_t) mutable {
        if (!cut) {
            std::filesystem::resize_file(pack, 1000);
            cut = true;
        }
        return faultpost::TransferControl::Continue;
    };
    try {
        FileUploader(serverText(server->port())).upload(pack.string(), cutOnFirstCall);
        // Reached only when no exception was thrown.
        ADD_FAILURE() << "the upload succeeded";
    } catch (const FileUploaderException& error) {
        EXPECT_EQ(error.message(), L"Can't read the report package \"" + pack.wstring() +
                                       L"\": it became shorter while it was sent");
    }
    EXPECT_FALSE(received(1).has_value());
}

TEST_F(Upload, ServerNameMayBeAHostName) {
    // The answer is "int:1" here, not "int:0", and the server is named by host name instead of
    // address.
    const auto server = startServer("int:1");
    EXPECT_EQ(uploadFailure(L"localhost:" + std::to_wstring(server->port()), writePack("abc")),
              L"");
    EXPECT_EQ(received(1), "abc");
}

struct AnswerCase {
    const char* answer;
    // The expected message, compared whole.
    const wchar_t* failure;  // empty: the upload succeeds
};

class Answers : public Upload, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, OnlyAnIntIsSuccess) {
    const auto server = startServer(GetParam().answer);
    EXPECT_EQ(uploadFailure(serverText(server->port()), writePack("PACK")), GetParam().failure);
    // The pack is expected stored in every case, so any failure comes only from how the client
    // judges the answer.
    EXPECT_EQ(received(1), "PACK");
}

INSTANTIATE_TEST_SUITE_P(
    ServerAnswers, Answers,
    ::testing::Values(AnswerCase{"int:0", L""}, AnswerCase{"int:1", L""}, AnswerCase{"int:-5", L""},
                      AnswerCase{"string", L"Server reports an invalid response"},
                      AnswerCase{"boolean", L"Server reports an invalid response"},
                      AnswerCase{"struct", L"Server reports an invalid response"},
                      AnswerCase{"fault:7:Quota of reports exceeded", L"Quota of reports exceeded"},
                      // A fault that says nothing: the client has no description to give.
                      AnswerCase{"fault:7:", L"Unknown error"}),
    [](const auto& info) { return testName(info.param.answer); });

class Certificates : public Upload, public ::testing::WithParamInterface<const char*> {};

TEST_P(Certificates, AreRefusedWithTheClientsDescription) {
    const auto server = startServer("int:0", GetParam());
    const std::wstring failure = uploadFailure(serverText(server->port()), writePack("PACK"));
    // Narrowed to char only for the failure output.
    EXPECT_TRUE(isClientDescription(failure)) << std::string(failure.begin(), failure.end());
    // The description must come from the TLS layer and mention SSL.
    EXPECT_NE(failure.find(L"SSL"), std::wstring::npos)
        << std::string(failure.begin(), failure.end());
    EXPECT_FALSE(received(1).has_value());
}

// A certificate from another CA, and one of the trusted CA for another host name.
INSTANTIATE_TEST_SUITE_P(Tls, Certificates,
                         ::testing::Values("server-other-ca", "server-wrong-host"),
                         [](const auto& info) { return testName(info.param); });

// Uses UploadFixture, not Upload, so trustTestCa is not called and no ca_bundle setting exists.
TEST_F(UploadFixture, TestCaIsUntrustedWithoutTheCaBundleSetting) {
    const auto server = startServer("int:0");
    const std::wstring failure = uploadFailure(serverText(server->port()), writePack("PACK"));
    EXPECT_TRUE(isClientDescription(failure));
    EXPECT_FALSE(received(1).has_value());
}

// Which CAs the client trusts. A temporary folder of hashed certificates stands in for the
// system's CA folder (libcurl's compiled-in /etc/ssl/certs, which a test must not change): the
// first case shows that the folder is consulted, the second that a bundle hides it.
struct TrustCase {
    const char* name;
    const char* folderCa;  // the CA the folder holds
    const char* bundle;    // "": no bundle
    bool accepted;         // the server's certificate comes from "ca"
};

class Trust : public UploadFixture, public ::testing::WithParamInterface<TrustCase> {
  protected:
    std::string caFolderOf(const std::string& ca) {
        const std::filesystem::path folder = dir() / "ca-folder";
        std::filesystem::create_directory(folder);
        // Only the one CA's certificate is placed in the folder.
        std::filesystem::copy_file(pki() / (ca + ".pem"), folder / (ca + ".pem"));
        // openssl rehash adds the hash-named links by which OpenSSL looks certificates up in a
        // folder; without them the folder would trust nothing.
        EXPECT_TRUE(runProgram({"openssl", "rehash", folder.string()}));
        return folder.string();
    }
};

TEST_P(Trust, CaBundleIsTheOnlyTrustWhenSet) {
    const auto server = startServer("int:0");
    // The client is built by hand so that its system CA folder can be set.
    faultpost::ClientSettings settings;
    settings.endpointUrl =
        ostrel::text::toUtf8(faultpost::endpointUrl(serverText(server->port()), true));
    settings.methodPrefix = "ostrelcommunity.";
    settings.systemCaFolder = caFolderOf(GetParam().folderCa);
    // An empty bundle name means caBundle is left unset.
    if (*GetParam().bundle != '\0') {
        settings.caBundle = (pki() / GetParam().bundle).string();
    }
    const std::unique_ptr<faultpost::XmlRpcClient> client = faultpost::XmlRpcClient::make(settings);
    ASSERT_TRUE(client);
    const faultpost::CallResult result = client->call("uploadQualityReport", {"UEFDSw=="});
    // The call's status must agree with the case; the client's description is shown when it does
    // not.
    EXPECT_EQ(result.status == faultpost::CallStatus::Ok, GetParam().accepted)
        << result.description.value_or("");
    // A refused connection must leave nothing stored.
    EXPECT_EQ(received(1).has_value(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    CaFolderAndBundle, Trust,
    ::testing::Values(TrustCase{"FolderAloneIsTheSystemStore", "ca", "", true},
                      TrustCase{"BundleOfAnotherCaHidesTheFolder", "ca", "other-ca.pem", false},
                      TrustCase{"BundleTrustedWhateverTheFolder", "other-ca", "ca.pem", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Upload, MissingCaBundleFileFailsClosed) {
    // A bundle path that does not exist must not fall back to other trust.
    setConfigString(L"ca_bundle", (dir() / "no-such-ca.pem").wstring());
    const auto server = startServer("int:0");
    EXPECT_TRUE(isClientDescription(uploadFailure(serverText(server->port()), writePack("P"))));
    EXPECT_FALSE(received(1).has_value());
}

TEST_F(Upload, TimeOutFailsWithADescription) {
    // One second of silence is the limit; the server waits far longer before answering, so the
    // timeout must fire first.
    setConfigDword(L"timeout", 1);
    const auto server = startServer("delay:60");
    EXPECT_EQ(uploadFailure(serverText(server->port()), writePack("P")),
              L"Timed out: nothing was sent or received for 1 second");
}

TEST_F(Upload, ClosedPortFailsWithADescription) {
    // Nothing listens on the port, so the connection is refused.
    EXPECT_TRUE(isClientDescription(uploadFailure(serverText(closedPort()), writePack("P"))));
}

class BrokenConnections : public Upload, public ::testing::WithParamInterface<const char*> {};

TEST_P(BrokenConnections, FailWithADescription) {
    const auto server = startServer(GetParam());
    // "close" and "reset" make the server drop the connection; either way the client must give its
    // own description.
    EXPECT_TRUE(isClientDescription(
        uploadFailure(serverText(server->port()), writePack(patternBytes(100000)))));
}

INSTANTIATE_TEST_SUITE_P(ServerSide, BrokenConnections, ::testing::Values("close", "reset"),
                         [](const auto& info) { return testName(info.param); });

TEST_F(Upload, MissingPackFileIsAnErrorNotASilentSuccess) {
    const auto server = startServer("int:0");
    // Never written, so opening fails before any connection is made.
    const std::filesystem::path missing = dir() / "gone.pack";
    EXPECT_EQ(
        uploadFailure(serverText(server->port()), missing),
        L"Can't open the report package \"" + missing.wstring() + L"\": No such file or directory");
    // logText returns empty when the server never created its log, i.e. never saw a request.
    EXPECT_EQ(serverLog(), "");  // nothing was sent
}

TEST_F(Upload, GoesThroughTheProxyOfHttpProxy) {
    const auto server = startServer("int:0");
    const auto proxy = startProxy();
    // An HTTPS upload goes through the http_proxy variable as a CONNECT tunnel.
    environment().set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy->port()));
    EXPECT_EQ(uploadFailure(serverText(server->port()), writePack("via proxy")), L"");
    EXPECT_EQ(received(1), "via proxy");
    // Exactly one CONNECT line, naming the server's address and port.
    EXPECT_EQ(proxyLog(), "CONNECT 127.0.0.1:" + std::to_string(server->port()) + " HTTP/1.1\n");
}

TEST_F(Upload, NoProxyListIsNotConsulted) {
    const auto server = startServer("int:0");
    const auto proxy = startProxy();
    environment().set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy->port()));
    // Both spellings name the server, yet the proxy is still used.
    environment().set("no_proxy", "localhost,127.0.0.1");
    environment().set("NO_PROXY", "localhost,127.0.0.1");
    EXPECT_EQ(uploadFailure(serverText(server->port()), writePack("P")), L"");
    EXPECT_EQ(received(1), "P");
    EXPECT_EQ(proxyLog(), "CONNECT 127.0.0.1:" + std::to_string(server->port()) + " HTTP/1.1\n");
}

TEST_F(Upload, OnlyHttpsProxySetUsesThatProxy) {
    const auto server = startServer("int:0");
    const auto proxy = startProxy();
    // Without a scheme, and with no http_proxy set.
    environment().set("https_proxy", "127.0.0.1:" + std::to_string(proxy->port()));
    EXPECT_EQ(uploadFailure(serverText(server->port()), writePack("P")), L"");
    // Only the presence of a CONNECT line is checked here.
    EXPECT_NE(proxyLog().find("CONNECT 127.0.0.1:"), std::string::npos);
}

TEST_F(Upload, NoProxyVariableMeansNoProxyAtAll) {
    const auto server = startServer("int:0");
    const auto proxy = startProxy();
    // curl would take these by itself; the upload must not.
    environment().set("all_proxy", "http://127.0.0.1:" + std::to_string(proxy->port()));
    environment().set("ALL_PROXY", "http://127.0.0.1:" + std::to_string(proxy->port()));
    EXPECT_EQ(uploadFailure(serverText(server->port()), writePack("direct")), L"");
    EXPECT_EQ(received(1), "direct");
    // An empty log means the proxy saw no request.
    EXPECT_EQ(proxyLog(), "");
}

TEST_F(Upload, ClientThatCannotBeSetUpIsUnknownError) {
    const auto server = startServer("int:0");
    environment().set("http_proxy", "http://127.0.0.1:99999");  // no such port: refused by curl
    EXPECT_EQ(uploadFailure(serverText(server->port()), writePack("P")), L"Unknown Error");
    // Setting up the client fails, so no request reaches the server.
    EXPECT_EQ(serverLog(), "");
}

TEST_F(Upload, RefusedMethodNameIsANegativeStatusNotAnException) {
    // No server is started; the test checks only that an invalid method name gives a failed status
    // and that no exception escapes.
    FileUploader uploader(L"127.0.0.1:1");
    EXPECT_TRUE(faultpost::failed(uploader.invoke(L"not a name", {"x"}, true).status));
}

}  // namespace
}  // namespace upload_test
