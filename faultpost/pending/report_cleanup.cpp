#include "faultpost/pending/report_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "faultpost/config/configuration_key.h"
#include "platform/registry/report_root.h"
#include "faultpost/report/report_package.h"
#include "platform/registry/report_root.h"
#include "formats/report_record.h"
#include "platform/registry/values.h"
#include "platform/system/beneath.h"
#include "platform/system/staged_file.h"
#include "platform/system/unique_fd.h"
#include "platform/text/charset.h"
#include "platform/text/utf.h"

namespace faultpost {

namespace reg = ostrel::registry;

namespace {

constexpr unsigned kDefaultKeepReportsDays = 30;
constexpr std::time_t kSecondsPerDay = 24 * 60 * 60;
// What the run writes into the folder it is given: the package and its PACK file.
constexpr const char* kPackagePrefix = "faultpost-ostrel-";
constexpr const char* kPackageSuffixes[] = {".zip", ".zip.pack"};

bool isDecided(ReportStatus status) {
    return status == ReportStatus::Submitted || status == ReportStatus::NotSubmitted;
}

bool isOld(const ReportSummary& report, std::time_t now, unsigned keepDays) {
    return report.made && *report.made < now - static_cast<std::time_t>(keepDays) * kSecondsPerDay;
}

bool isPackageName(const std::string& name) {
    if (!name.starts_with(kPackagePrefix))
        return false;
    for (const char* suffix : kPackageSuffixes) {
        if (name.ends_with(suffix))
            return true;
    }
    return false;
}

// The names, inside the report's folder, of the files to remove: listed files whose folder is
// exactly `folder` (compared as written, so "..", subfolders and other folders never match), and
// the packages found in it.
std::vector<std::string> ownFiles(const ReportSummary& report, const std::string& folder,
                                  int folderFd) {
    std::vector<std::string> names;
    const std::string prefix = folder + "/";
    for (const std::string& path : report.files) {
        if (!path.starts_with(prefix))
            continue;
        const std::string name = path.substr(prefix.size());
        if (!name.empty() && name != "." && name != ".." &&
            name.find_first_of(std::string_view("/\0", 2)) == std::string::npos)
            names.push_back(name);
    }
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            if (isPackageName(entry->d_name))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    } else if (listFd >= 0) {
        ::close(listFd);
    }
    return names;
}

// Removes the report's own files and then its folder when that is empty. Returns the first
// failure, empty when every own file is gone. The key's name is stored data, not a path: only a
// name of the capture's form is looked up, and only as one entry of the crash folder, reached
// through the crash folder's descriptor without "..", absolute paths or symbolic links.
std::string removeOwnFiles(const ReportSummary& report, const std::string& crashFolder) {
    const std::string name = ostrel::text::toUtf8(report.name);
    if (crashFolder.empty() || !ostrel::formats::isReportFolderName(name))
        return {};  // no folder of its own: nothing on disk is the report's
    const std::string folder = crashFolder + "/" + name;
    const ostrel::sys::UniqueFd crash(
        ::open(crashFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (crash.get() < 0)
        return {};
    const ostrel::sys::UniqueFd own =
        ostrel::sys::openBeneath(crash.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (own.get() < 0)
        return {};
    for (const std::string& file : ownFiles(report, folder, own.get())) {
        if (::unlinkat(own.get(), file.c_str(), 0) != 0 && errno != ENOENT)
            return "cannot remove " + folder + "/" + file + ": " + std::strerror(errno);
    }
    // Packaging temporaries of runs that were killed would keep the folder.
    ostrel::sys::removeAbandonedTemporariesAt(own.get(), ReportPackage::kTemporaryPrefix);
    ::unlinkat(crash.get(), name.c_str(), AT_REMOVEDIR);  // stays when others' files are in it
    return {};
}

bool deleteKey(const std::wstring& name) {
    reg::HKEY history;
    return reg::RegOpenKeyEx(ostrel::registry::reportRoot(), ostrel::formats::kReportHistoryKeyPath,
                             reg::KEY_ALL_ACCESS, history) == reg::ERROR_SUCCESS &&
           reg::RegDeleteTree(history, name) == reg::ERROR_SUCCESS;
}

}  // namespace

unsigned keepReportsDays() {
    const reg::HKEY key = openConfiguration();
    if (!key)
        return kDefaultKeepReportsDays;
    return reg::getDword(key, L"keep_reports_days").value_or(kDefaultKeepReportsDays);
}

CleanupResult removeOldReports(const std::vector<ReportSummary>& reports,
                               const std::string& crashFolder, std::time_t now, unsigned keepDays,
                               bool (*isBusy)(const std::wstring& name)) {
    CleanupResult result;
    for (const ReportSummary& report : reports) {
        if (!isDecided(report.status) || !isOld(report, now, keepDays) || isBusy(report.name))
            continue;
        if (std::string problem = removeOwnFiles(report, crashFolder); !problem.empty()) {
            result.problems.push_back(std::move(problem));
            continue;  // the key stays, so a later clean-up finds the file again
        }
        if (deleteKey(report.name))
            result.removed.push_back(report.name);
        else
            result.problems.push_back("cannot delete the report key of " +
                                      ostrel::text::toLocal(report.name));
    }
    return result;
}

}  // namespace faultpost
