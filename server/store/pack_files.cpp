#include "pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/text/utf.h"
#include "server/store/report_store.h"

namespace ostrel::server {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw StoreError(StoreErrorCode::Files,
                     text::fromUtf8("report store: " + what + ": " + std::strerror(errno)));
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(folder);
    const int result = ::fsync(fd);
    ::close(fd);
    if (result != 0)
        fail(folder);
}

// Makes `folder` 0700 (its parent must exist); an existing one is made private again. A new
// entry is synced in its parent, so a kept file's folder survives a power cut too.
void makePrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) {
        syncFolder(std::filesystem::path(folder).parent_path().string());
        return;
    }
    if (errno != EEXIST)
        fail(folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        fail(folder);
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        fail(folder);
}

}  // namespace

PackFiles::PackFiles(std::string stateDir, Sweep sweep)
    : stateDir_(std::move(stateDir)), packsDir_(stateDir_ + "/packs"), filesDir_(stateDir_ + "/files") {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(stateDir_).parent_path(), error);
    makePrivateFolder(stateDir_);
    makePrivateFolder(packsDir_);
    makePrivateFolder(filesDir_);
    if (sweep == Sweep::AbandonedUploads)
        sys::removeAbandonedTemporaries(packsDir_, kStagedUploadPrefix);
}

sys::StagedFile PackFiles::stage() const {
    auto staged = sys::StagedFile::create(packsDir_, kStagedUploadPrefix);
    if (!staged)
        fail("cannot stage an upload in " + packsDir_);
    return std::move(*staged);
}

std::string PackFiles::packPath(const std::string& sha256) const {
    return packsDir_ + "/" + sha256.substr(0, 2) + "/" + sha256 + ".pack";
}

std::string PackFiles::reportFilesDir(std::int64_t reportId) const {
    return filesDir_ + "/" + std::to_string(reportId);
}

void PackFiles::keep(sys::StagedFile&& staged, const std::string& sha256) const {
    const std::string path = packPath(sha256);
    makePrivateFolder(sys::folderOf(path));
    // The staged file is in packs/, its address one folder down: a link into place keeps the
    // rename's all-or-nothing without crossing a file system.
    sys::StagedFile owned = std::move(staged);
    if (::fsync(owned.fd()) != 0)
        fail(owned.temporaryPath());
    if (::link(owned.temporaryPath().c_str(), path.c_str()) != 0 && errno != EEXIST)
        fail(path);
    syncFolder(sys::folderOf(path));
    // The temporary goes with `owned`.
}

void PackFiles::remove(std::int64_t reportId, const std::string& sha256) const {
    std::error_code error;
    std::filesystem::remove(packPath(sha256), error);
    std::filesystem::remove_all(reportFilesDir(reportId), error);
}

}  // namespace ostrel::server
