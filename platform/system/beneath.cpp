#include "platform/system/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel::sys {

UniqueFd openBeneath(int folderFd, const std::string& path, int flags) {
    if (path.empty() || std::strlen(path.c_str()) != path.size()) {
        errno = EINVAL;  // a NUL inside would silently shorten the name
        return UniqueFd();
    }
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere in the folder raced the lookup; a few tries settle it.
    long fd = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = ::syscall(SYS_openat2, folderFd, path.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    return UniqueFd(static_cast<int>(fd));
}

}  // namespace ostrel::sys
