#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "faultpost/report/report.h"

namespace faultpost {

class Catalog;
class SymmetricKey;
class ZipArchive;

// Writes the zip package (the collected files and the signed "catalog.xml") and the PACK file
// (the package encrypted for the report server). Lives only while a report is packaged.
class ReportPackage {
  public:
    ReportPackage(std::wstring reportName, std::wstring privateKeyFile, std::wstring publicKeyFile,
                  std::wstring distributionTag);

    void append(const std::wstring& path, const std::wstring& expectedDigest);

    // Raises ReportException; output files it began are left for the caller to delete.
    void build(const std::wstring& zipPath, const std::wstring& packPath);

  private:
    using SecretPtr = std::unique_ptr<SymmetricKey>;

    void writeZip(const std::string& zipPath);
    // Adds one collected file as the entry `name` and lists it in the catalog.
    void addFile(ZipArchive& zip, Catalog& catalog, const std::string& source,
                 const std::string& name, const std::string& expectedDigest);
    // The base64 signature of the catalog text with the product's private key.
    std::string signCatalog(const std::string& catalogText) const;

    void writePack(const std::string& zipPath, const std::string& packPath);
    // Makes a fresh secret and writes the PACK header with the secret encrypted for the server.
    SecretPtr writeHeaderAndSecret(std::FILE* packFile) const;
    static void encryptPayload(const SymmetricKey& secret, std::FILE* zip, std::FILE* pack);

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
