#include "platform/system/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/system/environment.h"

namespace ostrel::sys {

namespace {

// Creates `path` (0700) unless it exists, then accepts it only as this account's own folder
// closed to others; a folder of ours with a looser mode is closed.
bool usablePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool usable = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (usable && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        usable = ::fchmod(fd, S_IRWXU) == 0;
    ::close(fd);
    return usable;
}

// Creates the missing parent folders of `path` (mode 0700); the last one is made by
// usablePrivateFolder, which also checks it.
void createFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), S_IRWXU);
}

// No shared folder such as /tmp is a candidate: a name there can be taken by another account
// first, and then no process of this account could ever lock anything.
std::vector<std::string> runtimeCandidates(const std::string& name,
                                           const std::optional<std::string>& ownStateFolder) {
    std::vector<std::string> candidates;
    // A process with raised privileges does not take the folder from its caller.
    if (const auto xdg = pathOverride("XDG_RUNTIME_DIR"); xdg && xdg->front() == '/')
        candidates.push_back(*xdg + "/" + name);
    if (::geteuid() == 0)
        candidates.push_back("/run/" + name);
    if (ownStateFolder && !ownStateFolder->empty() && ownStateFolder->front() == '/')
        candidates.push_back(*ownStateFolder);
    return candidates;
}

struct flock wholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // to the end, however long the file grows
    return range;
}

}  // namespace

std::optional<std::string> privateRuntimeFolder(const std::string& name,
                                                const std::optional<std::string>& ownStateFolder) {
    for (const std::string& candidate : runtimeCandidates(name, ownStateFolder)) {
        if (candidate == ownStateFolder)
            createFolders(candidate);  // the account's state may not exist yet
        if (usablePrivateFolder(candidate))
            return candidate;
    }
    return std::nullopt;
}

ExclusiveFileLock::ExclusiveFileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                 S_IRUSR | S_IWUSR);
    if (fd_ < 0)
        return;
    struct flock whole = wholeFile(F_WRLCK);
    int locked;
    do {
        locked = ::fcntl(fd_, F_OFD_SETLK, &whole);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        state_ = State::Held;
        return;
    }
    state_ = errno == EAGAIN || errno == EACCES ? State::Busy : State::Unavailable;
    ::close(std::exchange(fd_, -1));
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(std::exchange(other.state_, State::Unavailable)) {}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the last descriptor of the open file releases the lock
}

bool ExclusiveFileLock::isHeld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // A query, not an attempt: even for an instant it takes nothing a starting holder could
    // find taken.
    struct flock probe = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace ostrel::sys
