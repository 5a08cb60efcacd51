// The report record: the registry key the crash capture writes for each report and faultpost
// reads ("...\QualityReport\History\<report name>" with "status" and the subkey "Files"), how
// reports are named, and where their files lie on disk ("<crash folder>/<report name>/"). The
// writer and every reader take the names from here.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace ostrel::formats {

// "Software\Calvex\OSTREL"
inline constexpr const wchar_t* kProductKeyPath = L"Software\\Calvex\\OSTREL";
// The configuration key of the report programs, always below the machine root.
inline constexpr const wchar_t* kQualityReportKeyPath = L"Software\\Calvex\\OSTREL\\QualityReport";
// The report keys, below the report root (registry::reportRoot()): one subkey per report.
inline constexpr const wchar_t* kReportHistoryKeyPath =
    L"Software\\Calvex\\OSTREL\\QualityReport\\History";
// In a report key: its status (REG_DWORD, kStatusPending when written) and the subkey listing
// its files (one REG_SZ value per file: name = full path, data = file digest).
inline constexpr const wchar_t* kStatusValueName = L"status";
inline constexpr const wchar_t* kFilesKeyName = L"Files";
inline constexpr std::uint32_t kStatusPending = 0;

// The machine setting "crash_path" when it is missing or empty.
inline constexpr const char* kDefaultCrashPath = "/var/lib/ostrel/crash";

enum class CrashAccount { Service, Ordinary };

// The machine setting "crash_path" (REG_SZ below the QualityReport key), or its default.
std::string crashPathSetting();

// In a service account's own folder (registry::ownAccountFolder()): its crash folder.
inline constexpr const char* kAccountCrashFolderName = "crash";

// The crash folder of an account: `crashPath` (the machine setting) for root; "crash" in their
// own folder (registry::ownAccountFolder()) for other service accounts;
// $XDG_STATE_HOME/ostrel/crash for others, ~/.local/state/ostrel/crash when that is unset or not
// absolute (the home folder from the password database). nullopt when the home folder or the
// account's own folder is unknown.
std::optional<std::string> crashFolderPath(CrashAccount account, const std::string& crashPath);

// The crash folder of this process's account, with the same account rule as
// registry::reportRoot().
std::optional<std::string> crashFolderPath();

// Longest executable part of a report name, in UTF-8 bytes. With "-yyyymmdd-hhmmss-<pid>" the
// report folder's name, and with "-<pid>-dllmap.xml" each of its file names, stays within the
// 255-byte file-name limit and the 255-character limit of a key name.
inline constexpr std::size_t kMaxReportExecutableBytes = 200;

// The executable part of a report name made from a process's name, whatever bytes that holds:
// well-formed UTF-8 (U+FFFD for each byte that does not decode), "_" for "/", "\", control
// characters and a leading "." (so the name is one path component that no listing hides), cut to
// kMaxReportExecutableBytes between characters, "process" when nothing is left. Applying it again
// changes nothing.
std::string reportExecutableName(std::string_view name);

// A report name as the capture makes it: "<executable>-<yyyymmdd-hhmmss>-<pid>", the time in UTC,
// the executable part made by reportExecutableName.
struct ReportNameParts {
    std::string executable;
    std::time_t made = 0;
    long pid = 0;
};
std::string reportName(const std::string& executable, std::time_t made, long pid);
// The parts of a name of that form; nullopt for any other name.
std::optional<ReportNameParts> parseReportName(const std::string& name);

// Whether `name` (of a report key, in the locale charset) may name the report's own folder in the
// crash folder: a name of the capture's form holding no "/" and no NUL, so one entry of the crash
// folder and never a path. Any other report has no folder of its own.
bool isReportFolderName(const std::string& name);

struct RecordedFile {
    std::string path;  // full path
    std::string sha1;  // the file digest (file_digest.h)
};

// One report as the capture records it.
struct ReportRecord {
    std::string name;  // reportName()
    std::vector<RecordedFile> files;
    std::uint32_t status = kStatusPending;
};

// Writes the record below registry::reportRoot() in one registry transaction, so a reader sees
// the whole report or none. Raises FormatError (CannotStoreRecord) naming what failed, also when
// a report of that name exists.
void writeReportRecord(const ReportRecord& record);

// The status of an open report key; nullopt when it has none. Any number comes back as stored
// (the caller decides which it accepts); `malformed` is set when the value is not one REG_DWORD.
struct StoredStatus {
    std::uint32_t value = 0;
    bool malformed = false;
};
std::optional<StoredStatus> readReportStatus(const registry::HKEY& reportKey);

// The files listed below an open report key's "Files" subkey, in the registry's order, as wide
// text; a value that is not REG_SZ is skipped, a name longer than 260 characters or a digest
// longer than 40 characters ends the list. nullopt when the subkey is missing.
std::optional<std::vector<std::pair<std::wstring, std::wstring>>> readRecordedFiles(
    const registry::HKEY& reportKey);

}  // namespace ostrel::formats
