// A new file that appears under its final name only complete and on disk.
//
// The file is written as a temporary in the folder of its final name, named
// ".<prefix>-<pid>-XXXXXX.tmp" (a random suffix, so the name cannot be guessed; the writer's pid,
// so an abandoned one can be told from one in progress). It is created with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 whatever the umask: nothing that already sits at the
// name, a symlink least of all, is ever opened or written through. commit() flushes it to disk,
// renames it over the final name (replacing an existing entry, never following it) and flushes the
// folder. A temporary not committed is removed when its owner goes; one whose writer was killed
// stays until removeAbandonedTemporaries() finds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ostrel::sys {

class StagedFile {
  public:
    // Creates the temporary in `folder`; nullopt with errno set when that fails.
    static std::optional<StagedFile> create(const std::string& folder, const std::string& prefix);
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Open for reading and writing until commit().
    int fd() const { return fd_; }
    const std::string& temporaryPath() const { return path_; }

    // Writes all of `bytes` at the current offset; false (errno set) on failure.
    bool write(const void* bytes, std::size_t length);
    // fsync, close, rename to `finalPath` (in the same folder), fsync the folder. On failure
    // (errno set) the temporary is removed and none of this file is left under `finalPath`.
    bool commit(const std::string& finalPath);
    // Like commit(), but never replaces an entry at `finalPath`: then it fails with EEXIST and
    // the temporary stays, to be committed under another name.
    bool commitAsNew(const std::string& finalPath);

  private:
    StagedFile(int fd, std::string folder, std::string path);
    void discard() noexcept;

    int fd_ = -1;
    std::string folder_;
    std::string path_;
};

// Writes `bytes` as the file `path` through a StagedFile with `prefix`: the file is private (0600),
// complete under its name or not there at all. false with errno set on failure.
bool writeFileDurably(const std::string& path, const std::string& bytes, const std::string& prefix);

// Removes the temporaries ".<prefix>-<pid>-XXXXXX.tmp" in `folder` that belong to this account
// and whose writer no longer runs. Returns how many it removed; a folder that cannot be read
// counts as none.
int removeAbandonedTemporaries(const std::string& folder, const std::string& prefix);
// The same in the folder open at `folderFd` (which stays open), for a folder that must not be
// reached again through its path.
int removeAbandonedTemporariesAt(int folderFd, const std::string& prefix);

// The folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path);

}  // namespace ostrel::sys
