#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "faultpost/report/report.h"

namespace ostrel::sys {
class StagedFile;
}
namespace ostrel::crypto {
class SymmetricKey;
}
namespace ostrel::formats {
class Catalog;
}

namespace faultpost {

class PayloadEncryptor;
class ZipArchive;

// Writes the zip package (the collected files and the signed "catalog.xml") and the PACK file
// (the package encrypted for the report server). Lives only while a report is packaged.
//
// Both files hold the dump (the zip in plain form), so each is written as a private temporary
// in the output folder (mode 0600, see ostrel::sys::StagedFile) and takes its final name only
// once it is complete and on disk: a killed run leaves no half-written file under a final name,
// and nothing already at a final name, a symlink least of all, is opened or written through.
class ReportPackage {
  public:
    ReportPackage(std::wstring reportName, std::wstring privateKeyFile, std::wstring publicKeyFile,
                  std::wstring distributionTag);

    void append(const std::wstring& path, const std::wstring& expectedDigest);

    // Raises ReportException and then leaves neither file behind, temporary or final. Before it
    // starts it removes the temporaries of writers that were killed in the same folder.
    void build(const std::string& zipPath, const std::string& packPath);

    // The temporaries' name prefix: ".faultpost-<pid>-XXXXXX.tmp".
    static constexpr const char* kTemporaryPrefix = "faultpost";

  private:
    using SecretPtr = std::unique_ptr<ostrel::crypto::SymmetricKey>;

    // `zipFile`: none when its creation failed, which is reported once the PACK file is begun.
    // `encryptor`, when there is one, is told each time more of the package is final.
    void writeZip(ostrel::sys::StagedFile* zipFile, PayloadEncryptor* encryptor);
    // Adds one collected file as the entry `name` and lists it in the catalog.
    void addFile(ZipArchive& zip, ostrel::formats::Catalog& catalog, const std::string& source,
                 const std::string& name, const std::string& expectedDigest);
    // The base64 signature of the catalog text with the product's private key.
    std::string signCatalog(const std::string& catalogText) const;

    // Writes the PACK header and starts encrypting the package into the PACK file behind its
    // writer. Raises ReportException.
    void beginPack(ostrel::sys::StagedFile& packFile, int zipFd,
                   std::optional<PayloadEncryptor>& encryptor) const;
    // Waits until the whole package is encrypted; raises what the encryption met.
    static void finishPack(int zipFd, PayloadEncryptor& encryptor);
    // Makes a fresh secret and writes the PACK header with the secret encrypted for the server.
    SecretPtr writeHeaderAndSecret(ostrel::sys::StagedFile& packFile) const;

    std::vector<ReportFile> files_;
    std::wstring privateKeyFile_;
    std::wstring publicKeyFile_;
    std::wstring distributionTag_;
    std::wstring reportName_;
    bool zipFailed_ = false;
};

// The text after the last "/" (the whole path when it has none).
std::wstring baseName(const std::wstring& path);

}  // namespace faultpost
