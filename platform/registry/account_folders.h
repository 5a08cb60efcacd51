// The service accounts' own folders: an account without a home of its own (a service account)
// keeps its hive and its files in a private folder below one shared, sticky folder of root's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel::registry {

// The folder of the service accounts' own folders when $OSTREL_ACCOUNTS_DIR does not name one:
// root's, mode 1777 with the sticky bit, so that each account can make its own folder in it and
// none can remove or rename another's.
inline constexpr const char* kDefaultAccountsPath = "/var/lib/ostrel/accounts";
// Inside a service account's own folder: the hive that is HKEY_CURRENT_USER for it.
inline constexpr const char* kAccountHiveName = "user.hive";

// $OSTREL_ACCOUNTS_DIR, else kDefaultAccountsPath.
std::string accountsFolderPath();

// Whether this process runs as a service account other than root: such an account has no home
// of its own, so its hive (and what the programs keep for it) lies in its own folder below
// accountsFolderPath().
bool runsAsOwnFolderAccount();

// This account's own folder "<accounts folder>/<uid>.XXXXXX": mode 0700, its own, so that only
// the account and root can read what lies in it. Found again among the folders the account owns
// there; made with a random name when it has none, so that no other account can take its place
// first. nullopt when the accounts folder is not root's sticky folder or nothing can be made.
std::optional<std::string> ownAccountFolder();

// The service accounts (owner uid and group) that have a folder of their own there, each once,
// for root's commands that look after every account.
struct AccountFolderOwner {
    unsigned uid = 0;
    unsigned gid = 0;
};
std::vector<AccountFolderOwner> accountFolderOwners();

// The home folder of this process's account from the password database; nullopt when it has
// none that is absolute.
std::optional<std::string> homeFolder();

}  // namespace ostrel::registry
