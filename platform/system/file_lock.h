// Advisory locks between processes of one account: an exclusive lock on a lock file in the
// account's private runtime folder. It is an open-file-description lock (fcntl F_OFD_SETLK): like
// flock it belongs to the open file, and the kernel drops it when its holder ends, however it
// ends, so a killed holder never leaves a stale lock; unlike flock it can be queried without
// being taken (F_OFD_GETLK), so asking whether a lock is held never makes a holder fail. Lock files
// are left in place: removing one while another process waits on it would let two processes hold
// "the" lock at once.
#pragma once

#include <optional>
#include <string>

namespace ostrel::sys {

// The account's private runtime folder for `name`, created on first use with mode 0700 (missing
// parents too): "$XDG_RUNTIME_DIR/<name>", else "/run/<name>" for root, else `ownStateFolder`, a
// folder inside the account's own state that no other account can create first. A candidate is
// taken only when it is a real folder (not a symlink) owned by this account and closed to others;
// nullopt when none is.
std::optional<std::string> privateRuntimeFolder(
    const std::string& name, const std::optional<std::string>& ownStateFolder = std::nullopt);

class ExclusiveFileLock {
  public:
    enum class State {
        Held,         // this object holds the lock
        Busy,         // another open file holds it
        Unavailable,  // the lock file cannot be opened or locked
    };

    // Opens (creating with mode 0600, never through a symlink) and locks `path` without waiting.
    explicit ExclusiveFileLock(const std::string& path);
    ~ExclusiveFileLock();
    ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
    ExclusiveFileLock& operator=(ExclusiveFileLock&&) = delete;
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    State state() const { return state_; }

    // Whether some process (this one included) holds the lock at `path` now. Never creates the
    // file and never waits.
    static bool isHeld(const std::string& path);

  private:
    int fd_ = -1;
    State state_ = State::Unavailable;
};

}  // namespace ostrel::sys
