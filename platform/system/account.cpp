#include "platform/system/account.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace ostrel::sys {

int isServiceAccount() {
    const uid_t uid = geteuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // uid 0 is the system account even where the password database is unreadable.
    if (uid == 0)
        return 1;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return -1;
    if (uid < 1000 || uid == 65534)
        return 1;
    return 0;
}

}  // namespace ostrel::sys
