#include "crash/handler/crash_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crash/handler/capture_error.h"
#include "platform/system/environment.h"

namespace ostrel::crash {
namespace {

constexpr std::time_t kRateWindowSeconds = 3600;
constexpr std::size_t kStampLength = 15;  // yyyymmdd-hhmmss

std::string homeFolder() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
        throw CaptureError(CaptureErrorCode::Storage,
                           "the home folder of uid " + std::to_string(getuid()) + " is unknown");
    return pw.pw_dir;
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin < path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        if (end > begin)
            parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

bool parseStamp(const std::string& text, std::time_t& when) {
    tm t{};
    const char* end = strptime(text.c_str(), "%Y%m%d-%H%M%S", &t);
    if (end == nullptr || *end != '\0')
        return false;
    when = timegm(&t);
    return true;
}

}  // namespace

FolderFd::~FolderFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::string crashFolderPath(Account account, const CaptureSettings& settings) {
    if (account == Account::Service)
        return settings.crashPath;
    const std::optional<std::string> state = ostrel::sys::pathOverride("XDG_STATE_HOME");
    const std::string base =
        state && state->front() == '/' ? *state : homeFolder() + "/.local/state";
    return base + "/ostrel/crash";
}

FolderFd openCrashFolder(const std::string& path) {
    if (path.empty() || path[0] != '/')
        throw CaptureError(CaptureErrorCode::Storage,
                           "the crash folder \"" + path + "\" is not an absolute path");
    const std::vector<std::string> parts = components(path);
    FolderFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool created = ::mkdirat(current.get(), parts[i].c_str(), 0700) == 0;
        if (!created && errno != EEXIST)
            throwSystemError(CaptureErrorCode::Storage, "cannot create the crash folder " + path);
        const bool last = i + 1 == parts.size();
        const int noFollow = created || last ? O_NOFOLLOW : 0;
        FolderFd next(::openat(current.get(), parts[i].c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow));
        if (next.get() < 0)
            throwSystemError(CaptureErrorCode::Storage, "cannot open the crash folder " + path);
        current = std::move(next);
    }
    struct stat st {};
    if (::fstat(current.get(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0022) != 0)
        throw CaptureError(
            CaptureErrorCode::Storage,
            "the crash folder " + path + " belongs to someone else or is open to others");
    return current;
}

unsigned recentReports(int crashFolder, const std::string& executable, std::time_t now) {
    const int fd = ::openat(crashFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0)
            ::close(fd);
        throwSystemError(CaptureErrorCode::Storage, "cannot list the crash folder");
    }
    const std::string prefix = executable + "-";
    unsigned count = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // "<executable>-<stamp>-<pid>"
        if (name.size() < prefix.size() + kStampLength + 2 || name.rfind(prefix, 0) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        std::time_t when = 0;
        if (rest[kStampLength] != '-' ||
            rest.find_first_not_of("0123456789", kStampLength + 1) != std::string::npos ||
            !parseStamp(rest.substr(0, kStampLength), when))
            continue;
        if (when <= now && now - when < kRateWindowSeconds)
            ++count;
    }
    ::closedir(dir);
    return count;
}

std::string reportName(const std::string& executable, std::time_t when, long pid) {
    tm utc{};
    gmtime_r(&when, &utc);
    char stamp[24];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return executable + "-" + stamp + "-" + std::to_string(pid);
}

FolderFd createReportFolder(int crashFolder, const std::string& name) {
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
