#pragma once

namespace ostrel::sys {

// Whether the process runs under a system account: 1 for root and system accounts (uid 1-999,
// 65534 "nobody"), 0 for an ordinary user, -1 when the account cannot be looked up.
int isServiceAccount();

}  // namespace ostrel::sys
