#include "platform/registry/account_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/system/account.h"
#include "platform/system/environment.h"
#include "platform/system/unique_fd.h"

namespace ostrel::registry {
namespace {

// The accounts folder, open, when it is root's and sticky: only then can no account remove or
// rename another's folder in it. Invalid otherwise.
ostrel::sys::UniqueFd openAccountsFolder() {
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
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (entry->d_name[0] != '.' &&
            ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            visit(std::string(entry->d_name), st);
    }
    ::closedir(dir);
}

std::string ownerPrefix(unsigned uid) {
    return std::to_string(uid) + ".";
}

// The first by name of this account's own folders, closed to others; anything another account
// made under a name of ours is not ours and is passed over.
std::optional<std::string> findOwnAccountFolder(int accountsFd) {
    std::optional<std::string> first;
    const uid_t uid = ::geteuid();
    eachFolder(accountsFd, [&](const std::string& name, const struct stat& st) {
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
    std::string made = base + "/" + ownerPrefix(::geteuid()) + "XXXXXX";
    if (::mkdtemp(made.data()) == nullptr)  // mode 0700
        return std::nullopt;
    made.erase(0, base.size() + 1);
    // Two first crashes of the account at once each make a folder: both settle on the first.
    const auto settled = findOwnAccountFolder(accounts.get());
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
    std::sort(
        owners.begin(), owners.end(),
        [](const AccountFolderOwner& a, const AccountFolderOwner& b) { return a.uid < b.uid; });
    return owners;
}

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

}  // namespace ostrel::registry
