/*
 * Runs one step of a worker: claim a report under this worker's owner, process it into an emptied
 * output folder, time it, and record the outcome only if the store still accepts that claim.
 * Processing time is added to the counters before the record is tried. The outcome counts and the
 * log line follow only a successful record, so a refused record adds nothing to them.
 */
#include "worker_pool.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "server/config/server_log.h"

namespace ostrel::server {
namespace {

std::string describe(const ProcessedReport& result) {
    std::string line = outcomeName(result.outcome);
    if (!result.reason.empty())
        line += ": " + result.reason;
    if (result.outcome == ReportOutcome::Verified)
        line += ", signature " + result.signature;
    return line;
}

}  // namespace

std::string workerOwner(unsigned index) {
    // The pid keeps owners of different worker processes apart: worker 2 in process 4711 claims as
    // "4711/worker-2".
    return std::to_string(::getpid()) + "/worker-" + std::to_string(index);
}

bool processNext(ReportStore& store, const PackFiles& files, const Processor& processor,
                 const std::string& owner, WorkerCounters& counters) {
    const auto claim = store.claimNext(owner);
    if (!claim)
        return false;
    ProcessJob job{claim->reportId, files.packPath(claim->sha256),
                   files.reportFilesDir(claim->reportId)};
    // A report run again starts from an empty folder: nothing of the last run is taken for new.
    std::error_code ignored;
    // Errors are ignored: an absent folder, or one that cannot be removed, does not stop the run.
    std::filesystem::remove_all(job.outputDir, ignored);
    const auto started = std::chrono::steady_clock::now();
    ProcessedReport result;
    // An exception from the processor becomes a Failed outcome with its message as the reason, so
    // the claim is still recorded.
    try {
        result = processor(job);
    } catch (const std::exception& error) {
        result.outcome = ReportOutcome::Failed;
        result.reason = error.what();
    }
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // Measured in microseconds and stored as seconds: 2,500,000 µs becomes 2.5.
    result.seconds = static_cast<double>(spent.count()) / 1e6;
    counters.microseconds += static_cast<std::uint64_t>(spent.count());
    if (!store.recordOutcome(*claim, result)) {
        logLine(LogLevel::Warning, "report " + std::to_string(claim->reportId) +
                                       ": outcome not recorded, the report was claimed again");
        // Still true: a claim was taken, so the caller keeps looping instead of treating the queue
        // as empty.
        return true;
    }
    switch (result.outcome) {
        case ReportOutcome::Verified:
            ++counters.verified;
            break;
        case ReportOutcome::Rejected:
            ++counters.rejected;
            break;
        case ReportOutcome::Failed:
            ++counters.failed;
            break;
    }
    logLine(result.outcome == ReportOutcome::Verified ? LogLevel::Information : LogLevel::Warning,
            "report " + std::to_string(claim->reportId) + " " + describe(result));
    return true;
}

}  // namespace ostrel::server
