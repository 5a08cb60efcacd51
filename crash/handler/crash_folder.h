// Where reports go on disk: the crash folder of the account, one folder per report inside it.
#pragma once

#include <ctime>
#include <string>

#include "crash/handler/settings.h"
#include "formats/report_record.h"
#include "platform/system/unique_fd.h"

namespace ostrel::crash {

enum class Account { Service, Ordinary };

// An open folder, closed when destroyed.
using FolderFd = ostrel::sys::UniqueFd;

// The crash folder of the account (ostrel::formats::crashFolderPath); throws when an ordinary
// account's home folder, or a service account's own folder, is unknown.
std::string crashFolderPath(Account account, const CaptureSettings& settings);

// Opens the crash folder, creating what is missing with mode 0700. Folders it creates, and the
// crash folder itself, are never reached through a symbolic link; the crash folder must belong
// to this user and be closed to others.
FolderFd openCrashFolder(const std::string& path);

// Reports of `executable` (a report name's first part) made in the hour before `now`.
unsigned recentReports(int crashFolder, const std::string& executable, std::time_t now);

using ostrel::formats::reportName;

// Creates the report's folder (mode 0700); fails when it exists.
FolderFd createReportFolder(int crashFolder, const std::string& name);
// Removes a report's folder and the named files in it, as far as they exist.
void removeReportFolder(int crashFolder, const std::string& name,
                        const std::initializer_list<std::string>& files) noexcept;

}  // namespace ostrel::crash
