#include "platform/system/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/system/unique_fd.h"

namespace ostrel::sys {

namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomChars = 6;
// Creation gives up after this many names that were taken: something is filling the folder.
constexpr int kCreateAttempts = 100;

std::string randomChars() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kRandomChars] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // The name's secrecy rests on the random source; without it, O_EXCL still keeps the
        // creation safe, only the name becomes predictable.
        for (auto& byte : random)
            byte = static_cast<unsigned char>(std::rand());
    }
    std::string text;
    for (const unsigned char byte : random)
        text += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return text;
}

std::string temporaryStem(const std::string& prefix, long pid) {
    return "." + prefix + "-" + std::to_string(pid) + "-";
}

bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

// The writer's pid of a temporary name of `prefix`, or 0 when `name` is not one.
long writerOf(std::string_view name, const std::string& prefix) {
    const std::string lead = "." + prefix + "-";
    if (name.size() <= lead.size() + kRandomChars + kSuffix.size() + 1 ||
        name.substr(0, lead.size()) != lead || !name.ends_with(kSuffix)) {
        return 0;
    }
    const std::string_view middle =
        name.substr(lead.size(), name.size() - lead.size() - kSuffix.size());
    const auto dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || middle.size() - dash - 1 != kRandomChars)
        return 0;
    long pid = 0;
    for (const char c : middle.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

bool writerGone(long pid) {
    return pid != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

// A rename that never replaces. File systems without RENAME_NOREPLACE get a hard link and an
// unlink, which never replace either.
bool renameAsNew(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL || ::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

StagedFile::StagedFile(int fd, std::string folder, std::string path)
    : fd_(fd), folder_(std::move(folder)), path_(std::move(path)) {}

std::optional<StagedFile> StagedFile::create(const std::string& folder, const std::string& prefix) {
    const std::string stem = folder + "/" + temporaryStem(prefix, ::getpid());
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string path = stem + randomChars() + std::string(kSuffix);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd >= 0)
            return StagedFile(fd, folder, std::move(path));
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      path_(std::exchange(other.path_, {})) {}

StagedFile::~StagedFile() {
    discard();
}

void StagedFile::discard() noexcept {
    const int saved = errno;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
    errno = saved;
}

bool StagedFile::write(const void* bytes, std::size_t length) {
    const auto* p = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t n = ::write(fd_, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// After the rename: the name is durable only once its folder is synced; a file whose name may
// not survive a crash is taken back, so the caller never counts on it.
bool keepOnlyIfFolderSynced(const std::string& folder, const std::string& finalPath) {
    if (syncFolder(folder))
        return true;
    const int saved = errno;
    ::unlink(finalPath.c_str());
    errno = saved;
    return false;
}

}  // namespace

bool StagedFile::commit(const std::string& finalPath) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0 ||
        ::rename(path_.c_str(), finalPath.c_str()) != 0) {
        discard();
        return false;
    }
    path_.clear();  // the file is the final one now
    return keepOnlyIfFolderSynced(folder_, finalPath);
}

bool StagedFile::commitAsNew(const std::string& finalPath) {
    if (path_.empty()) {
        errno = EBADF;
        return false;
    }
    if (fd_ >= 0 && (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0)) {
        discard();
        return false;
    }
    if (!renameAsNew(path_, finalPath)) {
        if (errno != EEXIST)
            discard();
        return false;
    }
    path_.clear();
    return keepOnlyIfFolderSynced(folder_, finalPath);
}

bool writeFileDurably(const std::string& path, const std::string& bytes,
                      const std::string& prefix) {
    std::optional<StagedFile> file = StagedFile::create(folderOf(path), prefix);
    return file && file->write(bytes.data(), bytes.size()) && file->commit(path);
}

int removeAbandonedTemporariesAt(int folderFd, const std::string& prefix) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const long pid = writerOf(entry->d_name, prefix);
        struct stat st {};
        // Only this account's own regular files: another account's temporaries are its business.
        if (pid <= 0 || ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !writerGone(pid)) {
            continue;
        }
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

int removeAbandonedTemporaries(const std::string& folder, const std::string& prefix) {
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folderFd.get() < 0 ? 0 : removeAbandonedTemporariesAt(folderFd.get(), prefix);
}

}  // namespace ostrel::sys
