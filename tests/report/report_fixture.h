// A report world in a temporary folder: machine and user hive files, key files made with the
// openssl command line, collected files, and helpers that seed the registry the way the product
// does.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/files.h"
#include "tests/support/key_files.h"
#include "tests/support/temp_dir.h"

namespace fptest {

// The faultpost suites reach the shared test support through their own namespace.
using namespace ostrel::test;

std::wstring wide(const std::string& s);
std::string sha1Hex(const std::string& bytes);

// Key files shared by a whole test program (making RSA keys is slow).
struct SharedKeys {
    KeyFiles product;  // private key encrypted with the built-in pass phrase
    KeyFiles server1024;
    KeyFiles server2048;
    static const SharedKeys& get();

  private:
    SharedKeys();
    TempDir dir_;
};

class ReportWorld : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The configuration key with "path", both key files and "server".
    void seedConfiguration(const std::string& serverPublicKey);
    void setConfig(const std::wstring& name, const std::wstring& value);
    void deleteConfig(const std::wstring& name);

    // A report key with a status and a "Files" subkey listing (path, digest) pairs.
    void seedReport(const std::wstring& name, ostrel::registry::DWORD status,
                    const std::vector<std::pair<std::string, std::string>>& files);
    ostrel::registry::HKEY openReportKey(const std::wstring& name, const std::wstring& sub = {});

    // Makes a crash folder for the world and returns it: the machine setting crash_path and
    // $XDG_STATE_HOME name the same folder, so root, service and ordinary accounts all find it.
    std::string useCrashFolder();
    // A report as the capture makes it (after useCrashFolder): the name
    // "<executable>-<made, UTC yyyymmdd-hhmmss>-<pid>", a dump and a module map in its own
    // folder in the crash folder, both listed in its key.
    std::wstring seedCapturedReport(const std::string& executable, std::time_t made,
                                    ostrel::registry::DWORD status);

    // Writes a collected file under the world's folder; returns its path.
    std::string collect(const std::string& relative, const std::string& bytes);

    // The names of the files in the output folder.
    std::vector<std::string> outputFiles() const;

    TempDir dir;
    std::string outDir;
    std::string crashDir;  // set by useCrashFolder
    long nextPid = 4100;
};

}  // namespace fptest
