/*
 * Turns one crash request into a report on disk. captureCrash reads the held process once into a
 * snapshot and checks the hourly report limit before anything is written. writeReportFiles then
 * checks free space, creates the report folder and writes the core dump and the module map XML.
 * The process is let go from inside writeCore, and the hook hears Attached and Released. Once the
 * traced process's scope has closed, the report is recorded with both files' SHA-1 sums and
 * faultpost is started on its folder; a failure while writing or recording removes the report
 * folder before the error is rethrown.
 */
#include "crash/handler/capture.h"

#include <signal.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "crash/handler/capture_error.h"
#include "crash/handler/core_writer.h"
#include "crash/handler/crash_folder.h"
#include "crash/handler/hand_off.h"
#include "crash/handler/hashed_file.h"
#include "crash/handler/module_list.h"
#include "crash/handler/process_snapshot.h"
#include "crash/handler/report_limits.h"
#include "crash/handler/report_record.h"
#include "crash/handler/settings.h"
#include "crash/handler/traced_process.h"
#include "formats/module_map_format.h"
#include "formats/module_map_writer.h"
#include "platform/system/account.h"

namespace ostrel::crash {
namespace {

// sigabbrev_np gives the name without its prefix, so 11 yields "SIGSEGV"; for a number it has no
// name for, it returns null and 99 yields "SIG99".
std::string signalName(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "SIG" + std::to_string(signal);
}

// The executable's file name as a report name's first part, made safe once: the report's folder,
// its files, its key and the rate limit all take this one name.
std::string executableName(const ProcessIdentity& identity) {
    // "/usr/bin/app (deleted)" becomes "app". The strict size test keeps a path that is nothing
    // but the suffix. An empty path falls back to the command name. With no slash, rfind gives
    // npos, npos + 1 is 0, and the whole path is kept.
    std::string path = identity.executable;
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return ostrel::formats::reportExecutableName(path.empty() ? identity.command
                                                               : path.substr(path.rfind('/') + 1));
}

std::string isoTime(std::time_t when) {
    tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// An empty release, not an error, when uname fails.
std::string kernelRelease() {
    utsname names{};
    return uname(&names) == 0 ? names.release : "";
}

// Refuses the report when the dump, its module map and faultpost's copies of them would not
// leave min_free_mb on the crash folder's file system.
void checkFolderSpace(int folder, std::uint64_t reportFiles, const CaptureSettings& settings) {
    struct statvfs fs {};
    if (fstatvfs(folder, &fs) != 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot read the crash folder's free space");
    // Free bytes are the blocks open to unprivileged users times the fragment size: 1000 blocks of
    // 4096 bytes give 4,096,000. checkFreeSpace makes the decision.
    checkFreeSpace(std::uint64_t{fs.f_bavail} * fs.f_frsize, reportFiles, settings.minFreeBytes);
}

// Fills the module map's process and signal parts from the snapshot and request. The fault address
// is si_addr as a plain integer, and the time is the capture's `when` in UTC.
module_map::ModuleMap describe(const ProcessSnapshot& snapshot, const CaptureRequest& request,
                               std::time_t when) {
    module_map::ModuleMap map;
    map.process.pid = snapshot.identity.pid;
    map.process.uid = snapshot.identity.uid;
    map.process.executable = snapshot.identity.executable;
    map.process.arguments = snapshot.identity.arguments;
    map.process.timeUtc = isoTime(when);
    map.process.kernelRelease = kernelRelease();
    map.signal.number = request.signal;
    map.signal.name = signalName(request.signal);
    map.signal.code = snapshot.siginfo.si_code;
    map.signal.address = reinterpret_cast<std::uint64_t>(snapshot.siginfo.si_addr);
    map.signal.thread = request.tid;
    map.modules = mappedModules(snapshot.mappings);
    return map;
}

struct FileNames {
    std::string dump;
    std::string map;
};

struct WrittenReport {
    std::string dumpSha1;
    std::string mapSha1;
    CopyEnd dumpEnd = CopyEnd::Complete;
};

// The report's files, written into the crash folder while the process is held.
struct ReportTarget {
    int crashFolder = -1;
    std::string report;
    FileNames names;
    std::time_t when = 0;
};

// The dump and the module map. The process is held still from the attach until its memory is
// copied or `deadline` has passed, whichever comes first.
WrittenReport writeReportFiles(const CaptureRequest& request, const CaptureSettings& settings,
                               const ProcessSnapshot& snapshot, TracedProcess& process,
                               std::chrono::steady_clock::time_point deadline, HookChannel& hook,
                               const ReportTarget& target) {
    // The plan may cap the dump at maxDumpBytes. Its file size plus the map allowance is checked
    // before the folder exists, so a refusal creates nothing.
    const CorePlan plan = planCore(snapshot, settings.maxDumpBytes);
    checkFolderSpace(target.crashFolder, plan.fileSize + kModuleMapAllowance, settings);
    module_map::ModuleMap map = describe(snapshot, request, target.when);

    FolderFd reportFolder = createReportFolder(target.crashFolder, target.report);
    const FileNames& names = target.names;
    try {
        // The configured test delay is spent with the folder created and the process still held.
        std::this_thread::sleep_for(settings.testDelay);
        WrittenReport written;
        // Letting the process go is handed to writeCore as a callback, so the process can go on
        // from within the copy instead of after this function returns.
        const WrittenCore dump =
            writeCore(reportFolder.get(), names.dump, snapshot, plan, process, deadline, [&] {
                process.release();
                hook.tell(HookEvent::Released);
            });
        written.dumpSha1 = dump.sha1;
        written.dumpEnd = dump.end;
        map.dumpFile = names.dump;
        // Marked truncated when the plan capped the dump or the copy stopped at the hold deadline.
        map.truncated = plan.truncated || dump.end == CopyEnd::CutAtDeadline;
        const std::string xml = module_map::moduleMapXml(map);
        HashedFile mapFile(reportFolder.get(), names.map);
        mapFile.write(xml.data(), xml.size());
        written.mapSha1 = mapFile.finish();
        return written;
    } catch (...) {
        removeReportFolder(target.crashFolder, target.report, {names.dump, names.map});
        throw;
    }
}

// "process 1234", or with a component "agent (process 1234)".
std::string who(const CaptureRequest& request) {
    std::string process = "process " + std::to_string(request.pid);
    return request.component.empty() ? process : request.component + " (" + process + ")";
}

}  // namespace

std::string failureText(const CaptureRequest& request, const std::string& reason) {
    return "no crash report for " + who(request) + " after " + signalName(request.signal) + ": " +
           reason;
}

// With a 30 s hold the text reads "the dump was cut after 30 s, …".
std::string cutDumpText(const CaptureRequest& request, const CaptureResult& result) {
    return "crash report " + result.reportName + " of " + who(request) + " after " +
           signalName(request.signal) + ": the dump was cut after " +
           std::to_string(request.hold.count()) +
           " s, the longest a crashed process is held; memory not copied by then reads as zeros";
}

CaptureResult captureCrash(const CaptureRequest& request, HookChannel& hook) {
    // Only a result of exactly 1 chooses the service account's crash folder and faultpost run; any
    // other value counts as an ordinary account.
    const bool service = ostrel::sys::isServiceAccount() == 1;
    const CaptureSettings settings = readCaptureSettings();
    const std::string crashPath =
        crashFolderPath(service ? Account::Service : Account::Ordinary, settings);
    FolderFd crashFolder = openCrashFolder(crashPath);
    // One timestamp serves the rate check, the report name and the module map's time, so they
    // agree.
    const std::time_t now = std::time(nullptr);

    CaptureResult result;
    ReportTarget target{crashFolder.get(), {}, {}, now};
    std::vector<std::string> processEnvironment;
    WrittenReport written;
    {
        TracedProcess process(request.pid);
        // The hold is counted from just after the attach.
        const auto deadline = std::chrono::steady_clock::now() + request.hold;
        hook.tell(HookEvent::Attached);
        // The one reading of the process that everything below works on. The limits come first,
        // so a refused report leaves nothing behind.
        ProcessSnapshot snapshot =
            readProcessSnapshot(process, {request.tid, request.signal, request.frame});
        const std::string executable = executableName(snapshot.identity);
        checkReportRate(recentReports(crashFolder.get(), executable, now), executable,
                        settings.maxReportsPerHour);

        // Files are named "executable-pid" plus the module map format's suffixes, and the folder
        // by reportName.
        const std::string base = executable + "-" + std::to_string(request.pid);
        target.names = {base + module_map::kDumpSuffix, base + module_map::kModuleMapSuffix};
        target.report = result.reportName = reportName(executable, now, request.pid);
        result.folder = crashPath + "/" + result.reportName;
        written = writeReportFiles(request, settings, snapshot, process, deadline, hook, target);
        // The environment is moved out before the snapshot goes out of scope; it decides how
        // faultpost is run and is passed to it.
        processEnvironment = std::move(snapshot.environment);
    }
    result.dumpEnd = written.dumpEnd;
    const FileNames& names = target.names;
    try {
        recordReport(result.reportName, {{result.folder + "/" + names.dump, written.dumpSha1},
                                         {result.folder + "/" + names.map, written.mapSha1}});
    } catch (...) {
        // A report the registry did not take loses its folder too.
        removeReportFolder(crashFolder.get(), result.reportName, {names.dump, names.map});
        throw;
    }
    startFaultpost(faultpostPath(), result.reportName, result.folder,
                   chooseRun(service, processEnvironment), processEnvironment);
    return result;
}

}  // namespace ostrel::crash
