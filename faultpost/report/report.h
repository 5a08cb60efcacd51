#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "faultpost/report/report_status.h"
#include "platform/registry/registry.h"

namespace faultpost {

// The two key files named in the configuration.
enum class KeyFile {
    ProductPrivate,      // "product_private_key": signs the catalog
    ReportServerPublic,  // "qualityreport_public_key": encrypts the symmetric secret
};

// One (file path, expected SHA-1 digest) pair of a report's file list.
using ReportFile = std::pair<std::wstring, std::wstring>;

// The report record of one run: the report key below the user root
// ("Software\Calvex\OSTREL\QualityReport\History\<name>"), its status and file list, and the
// paths of the two output files. Every failure is a ReportException with its final text.
class Report {
  public:
    explicit Report(std::wstring name);
    virtual ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Opens the report key for reading and writing; true at once when it is already open.
    bool open();
    // Reads the status and the file list.
    void load();
    // Writes the status as "status" (REG_DWORD), but only over a stored status that is still
    // pending: a decision is recorded once. The stored value is read again here, so under the
    // run's ReportLock no other run's decision can be overwritten.
    void commitStatus();

    ReportStatus status() const { return status_; }
    void setStatus(ReportStatus status) { status_ = status; }
    const std::wstring& name() const { return name_; }

    // Configuration values, read when asked.
    std::wstring server() const;
    std::wstring defaultOutputFolder() const;
    std::wstring keyFile(KeyFile which) const;

    std::vector<ReportFile> files() const { return files_; }
    // The paths of the two output files (UTF-8, as the file system takes them); empty until
    // packaged.
    const std::string& zipPath() const { return zipPath_; }
    const std::string& packPath() const { return packPath_; }

    // Writes the zip package and the PACK file into `outputDir` (UTF-8; empty: the configured
    // folder) and logs the event; on failure neither file is left behind.
    void package(const std::string& zipName, const std::string& outputDir);

  private:
    std::wstring keyPath() const;
    void readStatus();
    // The stored status; nullopt when it cannot be read at all.
    std::optional<ReportStatus> storedStatus() const;
    void readFiles();

    ostrel::registry::HKEY key_;
    ReportStatus status_ = ReportStatus::Invalid;
    std::wstring productKeyPath_;
    std::wstring name_;
    std::vector<ReportFile> files_;
    std::string zipPath_;
    std::string packPath_;
};

}  // namespace faultpost
