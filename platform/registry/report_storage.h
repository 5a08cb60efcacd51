// Where the product's crash reports lie on disk. The crash capture writes each report's files into
// "<crash folder>/<report name>/" and faultpost finds, offers and removes them there, so both take
// the folder from here.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::registry {

// The machine setting "crash_path" when it is missing or empty.
inline constexpr const char* kDefaultCrashPath = "/var/lib/ostrel/crash";

// The folder of the service accounts' own folders when $OSTREL_ACCOUNTS_DIR does not name one:
// root's, mode 1777 with the sticky bit, so that each account can make its own folder in it and
// none can remove or rename another's.
inline constexpr const char* kDefaultAccountsPath = "/var/lib/ostrel/accounts";
// Inside a service account's own folder: its report keys (the hive that is HKEY_CURRENT_USER for
// it) and its crash folder.
inline constexpr const char* kAccountHiveName = "user.hive";
inline constexpr const char* kAccountCrashFolderName = "crash";

enum class CrashAccount { Service, Ordinary };

// $OSTREL_ACCOUNTS_DIR, else kDefaultAccountsPath.
std::string accountsFolderPath();

// Whether this process runs as a service account other than root: such an account's report keys
// and crash folder lie in its own folder below accountsFolderPath().
bool runsAsOwnFolderAccount();

// This account's own folder "<accounts folder>/<uid>.XXXXXX": mode 0700, its own, so that only
// the account and root can read its reports. Found again among the folders the account owns
// there; made with a random name when it has none, so that no other account can take its place
// first. nullopt when the accounts folder is not root's sticky folder or nothing can be made.
std::optional<std::string> ownAccountFolder();

// The service accounts (owner uid and group) that have a folder of their own there, each once,
// for root's commands that look after every account's reports.
struct AccountFolderOwner {
    unsigned uid = 0;
    unsigned gid = 0;
};
std::vector<AccountFolderOwner> accountFolderOwners();

// The machine setting "crash_path" (REG_SZ below the QualityReport key), or its default.
std::string crashPathSetting();

// The crash folder of an account: `crashPath` (the machine setting) for root; "crash" in their
// own folder (ownAccountFolder()) for other service accounts; $XDG_STATE_HOME/ostrel/crash for
// others, ~/.local/state/ostrel/crash when that is unset or not absolute (the home folder from
// the password database). nullopt when the home folder or the account's own folder is unknown.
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

// Whether `name` (of a report key, in the locale charset) may name the report's own folder in the
// crash folder: a name of the capture's form holding no "/" and no NUL, so one entry of the crash
// folder and never a path. Any other report has no folder of its own.
bool isReportFolderName(const std::string& name);

}  // namespace ostrel::registry
