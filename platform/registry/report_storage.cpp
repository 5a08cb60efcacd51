/*
 * Decides where crash reports are kept and how report folders are named. A service account other
 * than root gets a private folder inside a root-owned, sticky accounts folder: the scan looks for
 * a folder owned by the effective uid, with no group or other permissions and a name starting with
 * its uid and a dot, and mkdtemp makes one when none exists. Root uses the crash path from the
 * machine hive, and ordinary users use a folder under their state home. Report names join a
 * sanitized executable name, a UTC stamp and a pid, and parseReportName reads them back from the
 * right, so the executable part may contain dashes.
 */
#include "platform/registry/report_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/report_root.h"
#include "platform/registry/values.h"
#include "platform/system/account.h"
#include "platform/system/environment.h"
#include "platform/system/unique_fd.h"
#include "platform/text/utf.h"

namespace ostrel::registry {
namespace {

constexpr std::size_t kStampLength = 15;  // yyyymmdd-hhmmss

// The whole text must match the stamp format; timegm reads the fields as UTC, the same zone
// reportName writes in.
std::optional<std::time_t> parseStamp(const std::string& text) {
    tm t{};
    const char* end = strptime(text.c_str(), "%Y%m%d-%H%M%S", &t);
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    return timegm(&t);
}

// Looks up the real uid's home folder with a buffer sized by sysconf, or 16384 bytes when sysconf
// gives no size; a failed lookup or a home that is not absolute yields nothing.
std::optional<std::string> homeFolder() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
        return std::nullopt;
    return std::string(pw.pw_dir);
}

// Characters that would let a name leave its folder (separators), break the line of a listing or
// a log (C0 and C1 controls, DEL, line and paragraph separators), or show as another name
// (bidirectional embeddings, overrides and isolates).
bool unsafeInName(wchar_t c) {
    return c == L'/' || c == L'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The accounts folder, open, when it is root's and sticky: only then can no account remove or
// rename another's folder in it. Invalid otherwise.
ostrel::sys::UniqueFd openAccountsFolder() {
    // O_NOFOLLOW makes a symbolic link at the accounts path fail to open; a failed fstat also
    // leaves the result invalid.
    ostrel::sys::UniqueFd folder(
        ::open(accountsFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (folder.get() >= 0 &&
        (::fstat(folder.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & S_ISVTX) == 0))
        folder.reset();
    return folder;
}

// Calls `visit(name, st)` for each real folder (never a symbolic link) in the open folder.
template <typename Visit>
void eachFolder(int folderFd, Visit visit) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so a second
    // descriptor for the same folder is opened here, and folderFd stays open for the caller and
    // for fstatat.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        // Names starting with a dot are skipped, which covers . and .. as well as hidden folders;
        // AT_SYMLINK_NOFOLLOW makes a link to a folder stat as a link, so it is not visited.
        if (entry->d_name[0] != '.' &&
            ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            visit(std::string(entry->d_name), st);
    }
    ::closedir(dir);
}

// The trailing dot keeps uids apart: for uid 10 the prefix is 10., which 100.abc does not start
// with.
std::string ownerPrefix(unsigned uid) {
    return std::to_string(uid) + ".";
}

// The first by name of this account's own folders, closed to others; anything another account
// made under a name of ours is not ours and is passed over.
std::optional<std::string> findOwnAccountFolder(int accountsFd) {
    std::optional<std::string> first;
    const uid_t uid = ::geteuid();
    eachFolder(accountsFd, [&](const std::string& name, const struct stat& st) {
        // A folder counts only when it is owned by the effective uid with every group and other
        // permission bit clear; among several, the smallest name wins, so every process of the
        // account picks the same one.
        if (st.st_uid == uid && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 &&
            name.starts_with(ownerPrefix(uid)) && (!first || name < *first))
            first = name;
    });
    return first;
}

}  // namespace

std::string accountsFolderPath() {
    return ostrel::sys::pathOverride("OSTREL_ACCOUNTS_DIR").value_or(kDefaultAccountsPath);
}

bool runsAsOwnFolderAccount() {
    // Decided once per process: never for root, and only when isServiceAccount returns exactly 1.
    static const bool ownFolder = ::geteuid() != 0 && ostrel::sys::isServiceAccount() == 1;
    return ownFolder;
}

std::optional<std::string> ownAccountFolder() {
    const ostrel::sys::UniqueFd accounts = openAccountsFolder();
    if (accounts.get() < 0)
        return std::nullopt;
    const std::string base = accountsFolderPath();
    if (const auto found = findOwnAccountFolder(accounts.get()))
        return base + "/" + *found;
    // mkdtemp replaces the six X's with a unique suffix, so the new folder carries the account's
    // prefix.
    std::string made = base + "/" + ownerPrefix(::geteuid()) + "XXXXXX";
    if (::mkdtemp(made.data()) == nullptr)  // mode 0700
        return std::nullopt;
    // Stripping the base and its slash leaves the bare name, which can be compared with what the
    // scan finds.
    made.erase(0, base.size() + 1);
    // Two first crashes of the account at once each make a folder: both settle on the first.
    const auto settled = findOwnAccountFolder(accounts.get());
    // When a different folder sorts first, the one just made is removed and the other is used;
    // when the rescan finds none, nothing is returned.
    if (settled && *settled != made)
        ::unlinkat(accounts.get(), made.c_str(), AT_REMOVEDIR);
    return settled ? std::optional(base + "/" + *settled) : std::nullopt;
}

std::vector<AccountFolderOwner> accountFolderOwners() {
    std::vector<AccountFolderOwner> owners;
    const ostrel::sys::UniqueFd accounts = openAccountsFolder();
    if (accounts.get() < 0)
        return owners;
    eachFolder(accounts.get(), [&](const std::string& name, const struct stat& st) {
        const unsigned uid = st.st_uid;
        // Folders owned by root, folders not named with their own owner's uid prefix, and owners
        // already listed are skipped, so each uid appears at most once.
        if (uid == 0 || !name.starts_with(ownerPrefix(uid)) ||
            std::any_of(owners.begin(), owners.end(),
                        [uid](const AccountFolderOwner& o) { return o.uid == uid; }))
            return;
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* found = nullptr;
        // An owner the password database does not know is no service account.
        if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
            owners.push_back({uid, static_cast<unsigned>(pw.pw_gid)});
    });
    // Sorting by uid makes the result independent of directory order.
    std::sort(owners.begin(), owners.end(),
              [](const AccountFolderOwner& a, const AccountFolderOwner& b) { return a.uid < b.uid; });
    return owners;
}

std::string crashPathSetting() {
    HKEY key;
    // The key closes when it leaves scope; a missing key, a missing value and an empty string all
    // fall back to the default path.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kQualityReportKeyPath, KEY_READ, key) == ERROR_SUCCESS) {
        if (auto path = getString(key, L"crash_path"); path && !path->empty())
            return ostrel::text::toUtf8(*path);
    }
    return kDefaultCrashPath;
}

std::optional<std::string> crashFolderPath(CrashAccount account, const std::string& crashPath) {
    // For root the service path is crashPath as given; other service accounts ignore crashPath and
    // use a subfolder of their own account folder, or nothing when that folder cannot be found or
    // made.
    if (account == CrashAccount::Service && ::geteuid() == 0)
        return crashPath;
    if (account == CrashAccount::Service) {
        const auto own = ownAccountFolder();
        return own ? std::optional(*own + "/" + kAccountCrashFolderName) : std::nullopt;
    }
    // Ordinary accounts ignore crashPath: an absolute XDG_STATE_HOME comes first, then
    // .local/state in the home folder.
    const std::optional<std::string> state = ostrel::sys::pathOverride("XDG_STATE_HOME");
    if (state && state->front() == '/')
        return *state + "/ostrel/crash";
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    return *home + "/.local/state/ostrel/crash";
}

std::optional<std::string> crashFolderPath() {
    // Only root reads the registry setting; the other branches pass an empty crashPath, which they
    // do not use.
    if (::geteuid() == 0)
        return crashFolderPath(CrashAccount::Service, crashPathSetting());
    return runsAsOwnFolderAccount() ? crashFolderPath(CrashAccount::Service, {})
                                    : crashFolderPath(CrashAccount::Ordinary, {});
}

std::string reportExecutableName(std::string_view name) {
    std::string out;
    for (wchar_t c : ostrel::text::fromUtf8(name)) {
        // Unsafe characters and a dot at the start become underscores: .hidden gives _hidden,
        // while ..x gives _.x, because the second dot no longer starts the name.
        if (unsafeInName(c) || (out.empty() && c == L'.'))
            c = L'_';
        const std::string piece = ostrel::text::toUtf8(std::wstring_view(&c, 1));
        // Truncation is by encoded bytes and never splits a character; an empty result, including
        // one from an empty name, becomes process.
        if (out.size() + piece.size() > kMaxReportExecutableBytes)
            break;
        out += piece;
    }
    return out.empty() ? "process" : out;
}

std::string reportName(const std::string& executable, std::time_t made, long pid) {
    tm utc{};
    gmtime_r(&made, &utc);
    char stamp[24];
    // The stamp is UTC and always 15 characters long, matching kStampLength, so parseReportName
    // can find it by position.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return reportExecutableName(executable) + "-" + stamp + "-" + std::to_string(pid);
}

std::optional<ReportNameParts> parseReportName(const std::string& name) {
    const std::size_t pidStart = name.rfind('-') + 1;  // 0 when there is no '-'
    // The pid must be digits after the last dash, the stamp the 15 characters before the dash
    // preceding it, and the executable at least one character before the stamp's own dash. For a-
    // plus a stamp plus -7, pidStart is 18, the dash checked is at index 1, stampStart is 2, and
    // the executable is a.
    if (pidStart == 0 || pidStart == name.size() ||
        name.find_first_not_of("0123456789", pidStart) != std::string::npos ||
        pidStart < kStampLength + 3 || name[pidStart - kStampLength - 2] != '-')
        return std::nullopt;
    const std::size_t stampStart = pidStart - kStampLength - 1;
    const auto made = parseStamp(name.substr(stampStart, kStampLength));
    if (!made)
        return std::nullopt;
    ReportNameParts parts;
    parts.executable = name.substr(0, stampStart - 1);
    parts.made = *made;
    parts.pid = std::strtol(name.c_str() + pidStart, nullptr, 10);
    return parts;
}

bool isReportFolderName(const std::string& name) {
    // The two-character view makes NUL a rejected character alongside the slash; a plain string
    // literal would end at the NUL.
    return name.find_first_of(std::string_view("/\0", 2)) == std::string::npos &&
           parseReportName(name).has_value();
}

}  // namespace ostrel::registry
