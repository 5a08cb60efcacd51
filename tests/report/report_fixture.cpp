/*
 * Builds a throwaway report world for each test: SetUp points the hive files, syslog socket,
 * accounts folder and runtime folder at paths inside the world's TempDir through environment
 * variables, and TearDown unsets them again. Configuration values go under HKEY_LOCAL_MACHINE at
 * the quality report key, while report keys go under the account's report root at History\<name>,
 * with a Files subkey that maps each path to its hex digest. seedCapturedReport relies on
 * useCrashFolder having set crashDir, then writes a dump and a module map and seeds their key
 * through seedReport. SharedKeys makes its RSA key files once per program and keeps them in its
 * own TempDir.
 */
#include "tests/report/report_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "formats/module_map_format.h"
#include "platform/registry/report_root.h"
#include "crypto/hash_provider.h"
#include "ostrel/build_settings.h"
#include "formats/report_record.h"
#include "platform/registry/values.h"

namespace fptest {

namespace reg = ostrel::registry;

// Widens each char on its own, with no UTF-8 decoding, so only ASCII text comes through unchanged.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Feeds all the bytes to HashProvider in one update and returns its hex digest, the form the
// seeded Files values carry.
std::string sha1Hex(const std::string& bytes) {
    ostrel::crypto::HashProvider hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

// The product key is written in traditional form and encrypted with the build's pass phrase, so a
// configuration naming it matches what the product decrypts with its built-in phrase.
SharedKeys::SharedKeys() {
    product = makeKeys(dir_.path(), "product", 1024, KeyForm::Traditional,
                       ostrel::build::kPrivateKeyPassphrase);
    server1024 = makeKeys(dir_.path(), "server1024", 1024);
    server2048 = makeKeys(dir_.path(), "server2048", 2048);
}

// The function-local static is built on the first call only and lives until the program exits, so
// its TempDir and key files stay in place for every test that uses them.
const SharedKeys& SharedKeys::get() {
    static const SharedKeys keys;
    return keys;
}

void ReportWorld::SetUp() {
    // The third argument 1 overwrites any value left in the environment, so each world gets its
    // own hive files.
    setenv("OSTREL_MACHINE_HIVE", dir.file("machine.hive").c_str(), 1);
    setenv("OSTREL_USER_HIVE", dir.file("user.hive").c_str(), 1);
    // Names a path in the world folder that SetUp itself does not create.
    setenv("OSTREL_SYSLOG_SOCKET", dir.file("no-syslog").c_str(), 1);
    // No service account's folder of this machine takes part in a test's report commands.
    setenv("OSTREL_ACCOUNTS_DIR", dir.file("accounts").c_str(), 1);
    // Report locks of this world only: a test's reports never meet another test's runs.
    std::filesystem::create_directory(dir.file("run"));
    // The folder is created before XDG_RUNTIME_DIR names it, so the lock files have somewhere to
    // go from the first command.
    setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
    outDir = dir.file("out");
    std::filesystem::create_directory(outDir);
}

// XDG_STATE_HOME is unset as well, because useCrashFolder may have set it; unsetting a variable
// that was never set does no harm.
void ReportWorld::TearDown() {
    unsetenv("OSTREL_MACHINE_HIVE");
    unsetenv("OSTREL_USER_HIVE");
    unsetenv("OSTREL_SYSLOG_SOCKET");
    unsetenv("OSTREL_ACCOUNTS_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_STATE_HOME");
}

// The environment variable and the crash_path setting are both pointed at state/ostrel/crash
// inside the world, so every kind of account resolves the same folder.
std::string ReportWorld::useCrashFolder() {
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    crashDir = dir.file("state") + "/ostrel/crash";
    std::filesystem::create_directories(crashDir);
    setConfig(L"crash_path", wide(crashDir));
    return crashDir;
}

// Needs useCrashFolder first: if crashDir is still empty, the report folder path would start at
// "/".
std::wstring ReportWorld::seedCapturedReport(const std::string& executable, std::time_t made,
                                             reg::DWORD status) {
    // nextPid starts at 4100 and is advanced on each call, so two reports of the same executable
    // and time still get different names; the first call uses 4100, giving base
    // <folder>/<executable>-4100.
    const long pid = nextPid++;
    const std::string name = ostrel::formats::reportName(executable, made, pid);
    const std::string folder = crashDir + "/" + name;
    std::filesystem::create_directory(folder);
    const std::string base = folder + "/" + executable + "-" + std::to_string(pid);
    const std::string dumpPath = base + ostrel::formats::module_map::kDumpSuffix;
    const std::string mapPath = base + ostrel::formats::module_map::kModuleMapSuffix;
    // Both contents embed the report name, so every seeded report has its own digests.
    const std::string dump = "core of " + name, map = "<modules of=\"" + name + "\"/>";
    writeFile(dumpPath, dump);
    writeFile(mapPath, map);
    // The digests are taken from the exact bytes just written, so anything that rehashes the files
    // finds them matching.
    seedReport(wide(name), status, {{dumpPath, sha1Hex(dump)}, {mapPath, sha1Hex(map)}});
    return wide(name);
}

// ASSERT_EQ inside a void helper returns from the helper on failure; RegCreateKeyEx also creates
// the key if it is missing.
void ReportWorld::setConfig(const std::wstring& name, const std::wstring& value) {
    reg::HKEY key;
    ASSERT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, ostrel::formats::kQualityReportKeyPath,
                                  reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::setString(key, name, value), reg::ERROR_SUCCESS);
}

// The key is opened rather than created, so deleting from a missing key fails the assertion; the
// RegDeleteValue result is not checked, so deleting an absent value passes.
void ReportWorld::deleteConfig(const std::wstring& name) {
    reg::HKEY key;
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, ostrel::formats::kQualityReportKeyPath,
                                reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    reg::RegDeleteValue(key, name);
}

// Sets only the four values the report commands read: the server, the output folder, the shared
// product private key and the server public key supplied by the caller.
void ReportWorld::seedConfiguration(const std::string& serverPublicKey) {
    const SharedKeys& keys = SharedKeys::get();
    setConfig(L"server", L"reports.example:443");
    setConfig(L"path", wide(outDir));
    setConfig(L"product_private_key", wide(keys.product.privatePem));
    setConfig(L"qualityreport_public_key", wide(serverPublicKey));
}

// Uses EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value. The key is
// created under reportRoot(), which depends on the account, at
// <product>\QualityReport\History\<name>, with \<sub> appended only when sub is non-empty.
reg::HKEY ReportWorld::openReportKey(const std::wstring& name, const std::wstring& sub) {
    reg::HKEY key;
    std::wstring path = std::wstring(ostrel::formats::kProductKeyPath) + L"\\QualityReport\\History\\" +
                        name + (sub.empty() ? L"" : L"\\" + sub);
    EXPECT_EQ(reg::RegCreateKeyEx(ostrel::registry::reportRoot(), path,
                                  reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    return key;
}

// The Files subkey is created even when the list is empty; each entry stores the file path as the
// value name and the digest as its REG_SZ data.
void ReportWorld::seedReport(const std::wstring& name, reg::DWORD status,
                             const std::vector<std::pair<std::string, std::string>>& files) {
    reg::HKEY key = openReportKey(name);
    ASSERT_EQ(reg::setDword(key, L"status", status), reg::ERROR_SUCCESS);
    reg::HKEY filesKey = openReportKey(name, L"Files");
    for (const auto& [path, digest] : files) {
        ASSERT_EQ(reg::setString(filesKey, wide(path), wide(digest)), reg::ERROR_SUCCESS);
    }
}

// Parent folders are created first, so a relative path such as "a/b/c.txt" can be written straight
// away.
std::string ReportWorld::collect(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = dir.path() / "collected" / relative;
    std::filesystem::create_directories(path.parent_path());
    writeFile(path.string(), bytes);
    return path.string();
}

// The names are sorted so that comparisons do not depend on directory iteration order;
// directory_iterator throws if outDir does not exist.
std::vector<std::string> ReportWorld::outputFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outDir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace fptest
