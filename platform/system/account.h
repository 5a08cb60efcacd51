#pragma once

#include <string>
#include <vector>

namespace ostrel::sys {

// Whether the process runs under a system account: 1 for root and system accounts (uid 1-999,
// 65534 "nobody"), 0 for an ordinary user, -1 when the account cannot be looked up.
int isServiceAccount();

// Runs `program` with `arguments` (argv[0] first) and `environment` as the account `uid`, group
// `gid`, without supplementary groups, and waits for it; standard streams are shared. Returns its
// exit code, 128 + the signal that ended it, or -1 when it could not be started as that account.
// For root only: whatever the program does, it does with the account's rights alone.
int runAsAccount(unsigned uid, unsigned gid, const std::string& program,
                 const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment);

}  // namespace ostrel::sys
