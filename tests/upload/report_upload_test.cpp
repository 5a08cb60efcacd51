// uploadReport: the packaged PACK file reaches the server, and every failure comes back as the
// run's "ERROR(uploading report) ..." text (describeFailure) with the report left pending.
#include <gtest/gtest.h>

#include "faultpost/flow/run_failure.h"
#include "faultpost/flow/submit_report.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "platform/registry/values.h"
#include "tests/report/report_fixture.h"
#include "upload_fixture.h"

namespace upload_test {
namespace {

namespace reg = ostrel::registry;
using faultpost::Report;

class ReportUpload : public fptest::ReportWorld {
  protected:
    void SetUp() override {
        ReportWorld::SetUp();
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
            environment_.unset(name);
        }
        makeTestPki(dir.path() / "pki");
        seedConfiguration(fptest::SharedKeys::get().server1024.publicPem);
        setConfig(L"ca_bundle", (dir.path() / "pki" / "ca.pem").wstring());
        const std::string crash = collect("crash.dmp", patternBytes(5000));
        seedReport(L"r1", 0, {{crash, fptest::sha1Hex(patternBytes(5000))}});
        report_.load();
        report_.package("faultpost-ostrel-test.zip", {});
    }

    void useServer(const std::string& answer) {
        server_ = startReportServer(dir.path() / "pki", dir.path(), answer);
        setConfig(L"server", L"127.0.0.1:" + std::to_wstring(server_->port()));
    }

    std::wstring uploadFailure() {
        try {
            faultpost::uploadReport(report_);
        } catch (const std::exception& error) {
            return faultpost::describeFailure(error).text;
        }
        return {};
    }

    reg::DWORD storedStatus() {
        return reg::getDword(openReportKey(L"r1"), L"status").value_or(99);
    }

    Report report_{L"r1"};
    std::unique_ptr<PeerProcess> server_;
    EnvironmentGuard environment_;
};

TEST_F(ReportUpload, SendsThePackFileOnly) {
    useServer("int:0");
    EXPECT_EQ(uploadFailure(), L"");
    const std::string pack = report_.packPath();
    EXPECT_EQ(readFile(dir.path() / "store" / "upload-1.pack"), readFile(pack));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "store" / "upload-2.pack"));
}

TEST_F(ReportUpload, UploaderFailureBecomesTheReportText) {
    useServer("string");
    EXPECT_EQ(uploadFailure(),
              L"ERROR(uploading report) Server reports an invalid response, contact customer "
              L"support.");
    EXPECT_EQ(storedStatus(), 0u);
}

TEST_F(ReportUpload, VanishedPackFileFailsAndTheReportStaysPending) {
    useServer("int:0");
    const std::string pack = report_.packPath();
    std::filesystem::remove(pack);
    EXPECT_EQ(uploadFailure(), L"ERROR(uploading report) Can't open the report package \"" +
                                   fptest::wide(pack) +
                                   L"\": No such file or directory, contact customer support.");
    EXPECT_EQ(storedStatus(), 0u);
    EXPECT_EQ(logText(dir.path() / "store" / "requests.log"), "");
}

TEST_F(ReportUpload, MissingServerSettingPassesUnchanged) {
    deleteConfig(L"server");
    EXPECT_EQ(uploadFailure(),
              L"ERROR(missing registry value) missing \"QualityReport\\server\" subkey, contact "
              L"customer support.");
}

}  // namespace
}  // namespace upload_test
