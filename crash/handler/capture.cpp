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
#include "crash/handler/report_record.h"
#include "crash/handler/settings.h"
#include "formats/module_map_format.h"
#include "formats/module_map_writer.h"
#include "platform/system/account.h"

namespace ostrel::crash {
namespace {

// Room kept for the module map when the free space is weighed against the dump.
constexpr std::uint64_t kModuleMapAllowance = 1 << 20;
// A report takes its files once, and faultpost writes them twice more beside them: the zip
// package (at worst as large as what it holds) and the PACK file made of it.
constexpr std::uint64_t kReportCopies = 3;

std::string signalName(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "SIG" + std::to_string(signal);
}

// The executable's file name as a report name's first part, made safe once: the report's folder,
// its files, its key and the rate limit all take this one name.
std::string executableName(const ProcessIdentity& identity) {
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

std::string kernelRelease() {
    utsname names{};
    return uname(&names) == 0 ? names.release : "";
}

// The dump, the module map and faultpost's zip package and PACK file of them must all fit, with
// min_free_mb left over: a report that runs out of room half-way is no report.
void checkFreeSpace(int folder, std::uint64_t reportFiles, const CaptureSettings& settings) {
    struct statvfs fs {};
    if (fstatvfs(folder, &fs) != 0)
        throwSystemError(CaptureErrorCode::Storage, "cannot read the crash folder's free space");
    const std::uint64_t available = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    const std::uint64_t needed = reportFiles * kReportCopies;
    if (available < needed || available - needed < settings.minFreeBytes)
        throw CaptureError(CaptureErrorCode::Refused,
                           "only " + std::to_string(available >> 20) +
                               " MiB free for a report of " + std::to_string(needed >> 20) +
                               " MiB (a dump and module map of " +
                               std::to_string(reportFiles >> 20) +
                               " MiB, and faultpost's zip package and PACK file of them); " +
                               std::to_string(settings.minFreeBytes >> 20) +
                               " MiB must stay free (min_free_mb)");
}

siginfo_t crashSiginfo(const TracedProcess& process, const CaptureRequest& request) {
    if (auto info = process.crashSiginfo(request.frame); info && info->si_signo == request.signal)
        return *info;
    siginfo_t info{};
    info.si_signo = request.signal;
    return info;
}

module_map::ModuleMap describe(const CoreInput& core, const CaptureRequest& request,
                               const TracedProcess& process, std::time_t when) {
    module_map::ModuleMap map;
    map.process.pid = core.identity.pid;
    map.process.uid = core.identity.uid;
    map.process.executable = core.identity.executable;
    map.process.arguments = core.identity.arguments;
    map.process.timeUtc = isoTime(when);
    map.process.kernelRelease = kernelRelease();
    map.signal.number = request.signal;
    map.signal.name = signalName(request.signal);
    map.signal.code = core.siginfo.si_code;
    map.signal.address = reinterpret_cast<std::uint64_t>(core.siginfo.si_addr);
    map.signal.thread = request.tid;
    map.modules = mappedModules(core.mappings, process);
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

// The dump and the module map. The process is held still from the attach until its memory is
// copied or `request.hold` has passed, whichever comes first.
WrittenReport writeReportFiles(const CaptureRequest& request, const CaptureSettings& settings,
                               HookChannel& hook, int crashFolder, const std::string& report,
                               const FileNames& names, std::time_t when) {
    TracedProcess process(request.pid);
    const auto deadline = std::chrono::steady_clock::now() + request.hold;
    hook.tell(HookEvent::Attached);
    CoreInput core;
    core.identity = readProcessIdentity(request.pid);
    core.threads = process.threads(request.tid, request.frame);
    core.siginfo = crashSiginfo(process, request);
    core.auxv = readProcFile(request.pid, "auxv");
    core.mappings = readMappings(request.pid);
    core.stackLimit = readStackLimit(request.pid);
    const CorePlan plan = planCore(core, process, settings.maxDumpBytes);
    checkFreeSpace(crashFolder, plan.fileSize + kModuleMapAllowance, settings);
    // The module map reads build-ids from memory: before the process goes.
    module_map::ModuleMap map = describe(core, request, process, when);

    FolderFd reportFolder = createReportFolder(crashFolder, report);
    try {
        std::this_thread::sleep_for(settings.testDelay);
        WrittenReport written;
        const WrittenCore dump =
            writeCore(reportFolder.get(), names.dump, core, plan, process, deadline, [&] {
                process.release();
                hook.tell(HookEvent::Released);
            });
        written.dumpSha1 = dump.sha1;
        written.dumpEnd = dump.end;
        map.dumpFile = names.dump;
        map.truncated = plan.truncated || dump.end == CopyEnd::CutAtDeadline;
        const std::string xml = module_map::moduleMapXml(map);
        HashedFile mapFile(reportFolder.get(), names.map);
        mapFile.write(xml.data(), xml.size());
        written.mapSha1 = mapFile.finish();
        return written;
    } catch (...) {
        removeReportFolder(crashFolder, report, {names.dump, names.map});
        throw;
    }
}

std::string who(const CaptureRequest& request) {
    std::string process = "process " + std::to_string(request.pid);
    return request.component.empty() ? process : request.component + " (" + process + ")";
}

}  // namespace

std::string failureText(const CaptureRequest& request, const std::string& reason) {
    return "no crash report for " + who(request) + " after " + signalName(request.signal) + ": " +
           reason;
}

std::string cutDumpText(const CaptureRequest& request, const CaptureResult& result) {
    return "crash report " + result.reportName + " of " + who(request) + " after " +
           signalName(request.signal) + ": the dump was cut after " +
           std::to_string(request.hold.count()) +
           " s, the longest a crashed process is held; memory not copied by then reads as zeros";
}

CaptureResult captureCrash(const CaptureRequest& request, HookChannel& hook) {
    const bool service = ostrel::sys::isServiceAccount() == 1;
    const CaptureSettings settings = readCaptureSettings();
    const ProcessIdentity identity = readProcessIdentity(request.pid);
    const std::string executable = executableName(identity);
    const std::string processEnvironment = readProcFile(request.pid, "environ");

    const std::string crashPath =
        crashFolderPath(service ? Account::Service : Account::Ordinary, settings);
    FolderFd crashFolder = openCrashFolder(crashPath);
    const std::time_t now = std::time(nullptr);
    const unsigned recent = recentReports(crashFolder.get(), executable, now);
    if (recent >= settings.maxReportsPerHour)
        throw CaptureError(CaptureErrorCode::Refused,
                           std::to_string(recent) + " reports of " + executable +
                               " in the last hour (max_reports_per_hour " +
                               std::to_string(settings.maxReportsPerHour) + ")");

    const std::string base = executable + "-" + std::to_string(request.pid);
    const FileNames names{base + module_map::kDumpSuffix, base + module_map::kModuleMapSuffix};
    CaptureResult result;
    result.reportName = reportName(executable, now, request.pid);
    result.folder = crashPath + "/" + result.reportName;
    const WrittenReport written = writeReportFiles(request, settings, hook, crashFolder.get(),
                                                   result.reportName, names, now);
    result.dumpEnd = written.dumpEnd;
    try {
        recordReport(result.reportName, {{result.folder + "/" + names.dump, written.dumpSha1},
                                         {result.folder + "/" + names.map, written.mapSha1}});
    } catch (...) {
        removeReportFolder(crashFolder.get(), result.reportName, {names.dump, names.map});
        throw;
    }
    startFaultpost(faultpostPath(), result.reportName, result.folder,
                   chooseRun(service, processEnvironment), processEnvironment);
    return result;
}

}  // namespace ostrel::crash
