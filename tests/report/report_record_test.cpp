// The report record and its configuration readers over real hive files.
#include <gtest/gtest.h>

#include "faultpost/config/configuration_key.h"
#include "formats/report_record.h"
#include "platform/registry/report_root.h"
#include "faultpost/report/configuration.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "ostrel/build_settings.h"
#include "platform/registry/values.h"
#include "platform/system/account.h"
#include "tests/report/report_fixture.h"

using namespace faultpost;
namespace reg = ostrel::registry;
using fptest::wide;

namespace {

// Returns the message of a ReportException, or the text "(no error)" when f returns normally; any
// other exception propagates to the test.
template <typename F>
std::wstring errorOf(F&& f) {
    try {
        f();
    } catch (const ReportException& e) {
        return e.message();
    }
    return L"(no error)";
}

class ReportRecord : public fptest::ReportWorld {};

}  // namespace

// Comparing addresses checks that reportRoot() hands back the very HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER object, not just an equal value.
TEST_F(ReportRecord, ReportKeysLiveBelowTheRootOfTheAccount) {
    const reg::HKEY& expected =
        ostrel::sys::isServiceAccount() == 1 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    EXPECT_EQ(&ostrel::registry::reportRoot(), &expected);
    // The configuration is the machine's, whatever the account.
    setConfig(L"server", L"machine.example:1");
    EXPECT_EQ(configurationText(L"server"), L"machine.example:1");
}

// The REG_DWORD entry in Files is left out of files(), and the two REG_SZ entries come back in the
// order a.dmp, b.xml; before load() the status reads Invalid.
TEST_F(ReportRecord, LoadReadsStatusAndFilesInOrderSkippingOtherTypes) {
    seedReport(L"r1", 0, {{"/var/crash/a.dmp", std::string(40, 'a')}});
    {
        reg::HKEY files = openReportKey(L"r1", L"Files");
        reg::setDword(files, L"/var/crash/skipped", 7);
        reg::setString(files, L"/var/crash/b.xml", std::wstring(40, L'b'));
    }
    Report report(L"r1");
    EXPECT_EQ(report.status(), ReportStatus::Invalid);
    report.load();
    EXPECT_EQ(report.status(), ReportStatus::Pending);
    const std::vector<ReportFile> expected = {{L"/var/crash/a.dmp", std::wstring(40, L'a')},
                                              {L"/var/crash/b.xml", std::wstring(40, L'b')}};
    EXPECT_EQ(report.files(), expected);
}

// Each case gets its own report name, s0 to s6. seedReport first writes status 0, then the case's
// writer overwrites or deletes it, so only DWORDs 0, 1 and 2 map to a known status, and any other
// number, a REG_SZ or a missing value reads as Invalid.
TEST_F(ReportRecord, StatusValues) {
    struct Case {
        const char* what;
        std::function<void(const reg::HKEY&)> write;
        ReportStatus expected;
    } cases[] = {
        {"0", [](const reg::HKEY& k) { reg::setDword(k, L"status", 0); }, ReportStatus::Pending},
        {"1", [](const reg::HKEY& k) { reg::setDword(k, L"status", 1); }, ReportStatus::Submitted},
        {"2", [](const reg::HKEY& k) { reg::setDword(k, L"status", 2); },
         ReportStatus::NotSubmitted},
        {"3", [](const reg::HKEY& k) { reg::setDword(k, L"status", 3); }, ReportStatus::Invalid},
        {"all bits", [](const reg::HKEY& k) { reg::setDword(k, L"status", 0xffffffffu); },
         ReportStatus::Invalid},
        {"REG_SZ \"0\"", [](const reg::HKEY& k) { reg::setString(k, L"status", L"0"); },
         ReportStatus::Invalid},
        {"missing", [](const reg::HKEY& k) { reg::RegDeleteValue(k, L"status"); },
         ReportStatus::Invalid},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring name = L"s" + std::to_wstring(n++);
        seedReport(name, 0, {});
        c.write(openReportKey(name));
        Report report(name);
        report.load();
        EXPECT_EQ(report.status(), c.expected) << c.what;
    }
}

// A 40-character digest fits the buffer but a 41-character one stops the read, so /c after it is
// dropped too, even though its digest is a single character.
TEST_F(ReportRecord, ADigestTooLongForItsBufferEndsTheList) {
    seedReport(L"long", 0,
               {{"/a", std::string(40, '1')}, {"/b", std::string(41, '2')}, {"/c", "3"}});
    Report report(L"long");
    report.load();
    ASSERT_EQ(report.files().size(), 1u);
    EXPECT_EQ(report.files()[0].first, L"/a");
}

// Without the report key, load reports an invalid report name; with the key but no Files subkey,
// it reports the missing subkey.
TEST_F(ReportRecord, LoadFailures) {
    EXPECT_EQ(errorOf([] { Report(L"nothing").load(); }),
              L"ERROR(invalid report name) report don't exists, contact customer support.");
    openReportKey(L"nofiles");
    EXPECT_EQ(errorOf([] { Report(L"nofiles").load(); }),
              L"ERROR(missing registry key) missing report \"Files\" subkey, contact customer "
              L"support.");
}

// commitStatus before load() fails with the commit text. After load, the stored value is a 4-byte
// REG_DWORD whose first byte is 2, the number StatusValues maps to NotSubmitted.
TEST_F(ReportRecord, CommitStatusWritesADword) {
    seedReport(L"c", 0, {});
    Report report(L"c");
    EXPECT_EQ(errorOf([&] { report.commitStatus(); }),
              L"ERROR(commit status) can't commit status, contact customer support.");
    report.load();
    report.setStatus(ReportStatus::NotSubmitted);
    report.commitStatus();
    reg::DWORD type = 0;
    std::uint8_t data[8] = {};
    reg::DWORD size = sizeof data;
    ASSERT_EQ(reg::RegQueryValueEx(openReportKey(L"c"), L"status", &type, data, &size),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(type, reg::REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data[0], 2);
}

// The commit compares against the status now in the registry: once that is 1 rather than 0, the
// write is refused and the stored 1 survives.
TEST_F(ReportRecord, AStatusIsRecordedOnlyOverAPendingOne) {
    seedReport(L"d", 0, {});
    Report report(L"d");
    report.load();
    // Another party decided after this report was loaded.
    ASSERT_EQ(reg::setDword(openReportKey(L"d"), L"status", 1), reg::ERROR_SUCCESS);
    report.setStatus(ReportStatus::NotSubmitted);
    EXPECT_EQ(errorOf([&] { report.commitStatus(); }),
              L"The report generated by OSTREL has an invalid status, please contact costumer "
              L"support.");
    EXPECT_EQ(reg::getDword(openReportKey(L"d"), L"status"), 1u);
}

// While no QualityReport key exists, server() and defaultOutputFolder() report a missing value but
// keyFile() reports the missing key. Once setConfig has created the key, keyFile() names the
// missing value instead; a REG_DWORD server reads as missing text.
TEST_F(ReportRecord, ConfigurationReadersAndTheirTexts) {
    Report report(L"any");
    const std::wstring noKey =
        L"ERROR(missing registry key) missing \"QualityReport\" key, contact customer support.";
    const std::wstring noServer =
        L"ERROR(missing registry value) missing \"QualityReport\\server\" subkey, contact "
        L"customer support.";
    const std::wstring noPath =
        L"ERROR(missing registry value) missing \"QualityReport\\path\" subkey, contact customer "
        L"support.";
    EXPECT_EQ(errorOf([&] { report.server(); }), noServer);
    EXPECT_EQ(errorOf([&] { report.defaultOutputFolder(); }), noPath);
    EXPECT_EQ(errorOf([&] { report.keyFile(KeyFile::ProductPrivate); }), noKey);

    setConfig(L"server", L"q.example");
    EXPECT_EQ(report.server(), L"q.example");
    EXPECT_EQ(errorOf([&] { report.keyFile(KeyFile::ProductPrivate); }),
              L"ERROR(missing registry value) missing \"product_private_key\" subkey, contact "
              L"customer support.");
    EXPECT_EQ(errorOf([&] { report.keyFile(KeyFile::ReportServerPublic); }),
              L"ERROR(missing registry value) missing \"qualityreport_public_key\" subkey, "
              L"contact customer support.");
    setConfig(L"product_private_key", L"/keys/p.pem");
    setConfig(L"qualityreport_public_key", L"/keys/s.pem");
    setConfig(L"path", L"/reports");
    EXPECT_EQ(report.keyFile(KeyFile::ProductPrivate), L"/keys/p.pem");
    EXPECT_EQ(report.keyFile(KeyFile::ReportServerPublic), L"/keys/s.pem");
    EXPECT_EQ(report.defaultOutputFolder(), L"/reports");
    {
        reg::HKEY key;
        reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, ostrel::formats::kQualityReportKeyPath, reg::KEY_ALL_ACCESS, key);
        reg::setDword(key, L"server", 5);
    }
    EXPECT_EQ(errorOf([&] { report.server(); }), noServer) << "a REG_DWORD is no text";
}

// The built-in pass phrases apply until the configuration sets its own; the wide configured text
// comes back as its UTF-8 bytes.
TEST_F(ReportRecord, PassPhrasesFromConfigurationWinOverTheBuild) {
    EXPECT_EQ(privateKeyPassPhrase().str(), ostrel::build::kPrivateKeyPassphrase);
    EXPECT_EQ(publicKeyPassPhrase().str(), ostrel::build::kPublicKeyPassphrase);
    setConfig(L"product_private_key_passphrase", L"p\u00e4ss");
    setConfig(L"qualityreport_public_key_passphrase", L"other");
    EXPECT_EQ(privateKeyPassPhrase().str(), "p\xc3\xa4ss");
    EXPECT_EQ(publicKeyPassPhrase().str(), "other");
}
