#pragma once

#include <string>
#include <utility>
#include <vector>

#include "faultpost/report/report.h"

namespace faultpost {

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
    void writeZip(const std::string& zipPath);
    void writePack(const std::string& zipPath, const std::string& packPath);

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
