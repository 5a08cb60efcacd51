// Where reports go on disk: the crash folder of the account, one folder per report inside it.
#pragma once

#include <ctime>
#include <string>

#include "crash/handler/settings.h"

namespace ostrel::crash {

enum class Account { Service, Ordinary };

// An open folder, closed when destroyed.
class FolderFd {
  public:
    explicit FolderFd(int fd = -1) : fd_(fd) {}
    ~FolderFd();
    FolderFd(FolderFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderFd& operator=(FolderFd&& other) noexcept;
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The setting "crash_path" for root and service accounts; $XDG_STATE_HOME/ostrel/crash (by
// default ~/.local/state/ostrel/crash, the home folder from the password database) for others.
std::string crashFolderPath(Account account, const CaptureSettings& settings);

// Opens the crash folder, creating what is missing with mode 0700. Folders it creates, and the
// crash folder itself, are never reached through a symbolic link; the crash folder must belong
// to this user and be closed to others.
FolderFd openCrashFolder(const std::string& path);

// Reports of `executable` (a report name's first part) made in the hour before `now`.
unsigned recentReports(int crashFolder, const std::string& executable, std::time_t now);

// The report name "<executable>-<yyyymmdd-hhmmss>-<pid>", the time in UTC.
std::string reportName(const std::string& executable, std::time_t when, long pid);

// Creates the report's folder (mode 0700); fails when it exists.
FolderFd createReportFolder(int crashFolder, const std::string& name);
// Removes a report's folder and the named files in it, as far as they exist.
void removeReportFolder(int crashFolder, const std::string& name,
                        const std::initializer_list<std::string>& files) noexcept;

}  // namespace ostrel::crash
