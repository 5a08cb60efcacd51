// Where the product's crash reports lie on disk. The crash capture writes each report's files into
// "<crash folder>/<report name>/" and faultpost finds, offers and removes them there, so both take
// the folder from here.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::registry {

// The machine setting "crash_path" when it is missing or empty.
inline constexpr const char* kDefaultCrashPath = "/var/lib/ostrel/crash";

enum class CrashAccount { Service, Ordinary };

// The machine setting "crash_path" (REG_SZ below the QualityReport key), or its default.
std::string crashPathSetting();

// The crash folder of an account: `crashPath` (the machine setting) for root and service
// accounts; $XDG_STATE_HOME/ostrel/crash for others, ~/.local/state/ostrel/crash when that is
// unset or not absolute (the home folder from the password database). nullopt when the home
// folder is unknown.
std::optional<std::string> crashFolderPath(CrashAccount account, const std::string& crashPath);

// The crash folder of this process's account, with the same account rule as reportRoot().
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

}  // namespace ostrel::registry
