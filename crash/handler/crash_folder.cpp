/*
 * Finds, opens and checks the account's crash folder, counts an executable's recent reports in it,
 * and creates and removes the per-report folders inside it. crashFolderPath gets the path from the
 * formats library and turns a missing one into a Storage error. openCrashFolder then walks that
 * path from the root one component at a time and returns a descriptor. recentReports,
 * createReportFolder and removeReportFolder all work relative to that descriptor, not through
 * paths.
 */
#include "crash/handler/crash_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "crash/handler/capture_error.h"
#include "formats/report_record.h"
#include "platform/registry/account_folders.h"

namespace ostrel::crash {
namespace {

constexpr std::time_t kRateWindowSeconds = 3600;

// Splits at slashes and drops empty pieces: "/a//b/" gives {"a", "b"}, and "/" gives none.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin < path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        if (end > begin)
            parts.push_back(path.substr(begin, end - begin));
        // Skips the slash; after the last piece this passes the end of the path and stops the
        // loop.
        begin = end + 1;
    }
    return parts;
}

}  // namespace

std::string crashFolderPath(Account account, const CaptureSettings& settings) {
    const auto path = ostrel::formats::crashFolderPath(
        account == Account::Service ? ostrel::formats::CrashAccount::Service
                                    : ostrel::formats::CrashAccount::Ordinary,
        settings.crashPath);
    // A service account gets its own message naming the accounts folder, so it is checked before
    // the general case.
    if (!path && account == Account::Service)
        throw CaptureError(CaptureErrorCode::Storage,
                           "no folder of uid " + std::to_string(getuid()) + " can be had in " +
                               ostrel::registry::accountsFolderPath() +
                               " (missing, or not root's folder with the sticky bit)");
    if (!path)
        throw CaptureError(CaptureErrorCode::Storage,
                           "the home folder of uid " + std::to_string(getuid()) + " is unknown");
    return *path;
}

FolderFd openCrashFolder(const std::string& path) {
    // The walk below starts at "/", so a relative path is refused.
    if (path.empty() || path[0] != '/')
        throw CaptureError(CaptureErrorCode::Storage,
                           "the crash folder \"" + path + "\" is not an absolute path");
    const std::vector<std::string> parts = components(path);
    // Each step opens one name inside the folder already opened, rather than resolving the whole
    // path again.
    FolderFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool created = ::mkdirat(current.get(), parts[i].c_str(), 0700) == 0;
        // EEXIST means the component is already there; any other mkdirat error stops the walk.
        if (!created && errno != EEXIST)
            throwSystemError(CaptureErrorCode::Storage, "cannot create the crash folder " + path);
        const bool last = i + 1 == parts.size();
        // O_NOFOLLOW applies only to a folder this call just made and to the last component.
        // Existing folders in between may still be symbolic links, but a link put in place of a
        // fresh folder, or standing as the crash folder itself, makes the open fail.
        const int noFollow = created || last ? O_NOFOLLOW : 0;
        FolderFd next(::openat(current.get(), parts[i].c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow));
        if (next.get() < 0)
            throwSystemError(CaptureErrorCode::Storage, "cannot open the crash folder " + path);
        current = std::move(next);
    }
    struct stat st {};
    // Mask 0022 tests group and other write bits: 0755 gives 0 and passes, while 0775 gives 0020
    // and fails. Ownership is compared with the effective uid.
    if (::fstat(current.get(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0022) != 0)
        throw CaptureError(
            CaptureErrorCode::Storage,
            "the crash folder " + path + " belongs to someone else or is open to others");
    return current;
}

unsigned recentReports(int crashFolder, const std::string& executable, std::time_t now) {
    // A fresh descriptor for "." is opened because fdopendir takes over the one it gets and
    // closedir closes it, which leaves crashFolder open.
    const int fd = ::openat(crashFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        // When fdopendir fails, the descriptor still belongs to the caller, so it is closed here.
        if (fd >= 0)
            ::close(fd);
        throwSystemError(CaptureErrorCode::Storage, "cannot list the crash folder");
    }
    unsigned count = 0;
    while (dirent* entry = ::readdir(dir)) {
        const auto parts = ostrel::formats::parseReportName(entry->d_name);
        // Entries that do not parse as report names, such as "." and "..", are skipped.
        if (!parts || parts->executable != executable)
            continue;
        // Counts only times in the last 3600 seconds up to now; a time after now is not counted.
        if (parts->made <= now && now - parts->made < kRateWindowSeconds)
            ++count;
    }
    ::closedir(dir);
    return count;
}

FolderFd createReportFolder(int crashFolder, const std::string& name) {
    // mkdirat fails on an existing name, so two reports never share a folder.
    if (::mkdirat(crashFolder, name.c_str(), 0700) != 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot create the report folder " + name);
    FolderFd folder(
        ::openat(crashFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot open the report folder " + name);
    ::fchmod(folder.get(), 0700);
    return folder;
}

void removeReportFolder(int crashFolder, const std::string& name,
                        const std::initializer_list<std::string>& files) noexcept {
    // Errors are ignored throughout (noexcept). Only the listed files are unlinked, so the final
    // rmdir leaves the folder in place if anything else is in it.
    const int folder =
        ::openat(crashFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        for (const std::string& file : files)
            ::unlinkat(folder, file.c_str(), 0);
        ::close(folder);
    }
    ::unlinkat(crashFolder, name.c_str(), AT_REMOVEDIR);
}

}  // namespace ostrel::crash
