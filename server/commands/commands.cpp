/*
 * Runs the server's commands against the report store and the state folder. serve and process
 * share a start order: block the awaited signals, open and close the store once so it exists, then
 * start the workers from a still single-threaded process; serve only then opens the store it
 * keeps. Opened pairs the pack files with a store, and workerPlan gives each worker its own
 * Opened. In serve, waitForStop is the one place those signals are taken, and its hourly timeout
 * runs pruning.
 */
#include "commands.h"

#include <signal.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>

#include "server/commands/processor_choice.h"
#include "server/commands/views.h"
#include "server/config/server_log.h"
#include "server/console/console_server.h"
#include "server/ingest/ingest_server.h"
#include "server/ingest/pack_writer.h"
#include "server/metrics/metrics_server.h"
#include "server/store/pack_files.h"
#include "server/store/open_store.h"
#include "server/store/postgres_store.h"
#include "server/workers/worker_processes.h"

namespace ostrel::server {
namespace {

// `serve` prunes at start and then this often.
constexpr int kPruneIntervalSeconds = 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

// keepReportsDays of 0 keeps reports forever. With 30 the cutoff is now minus 2,592,000 seconds.
// Each report's files go before markPruned, so an exception from files.remove leaves that report
// unmarked and ends the pass.
int pruneExpired(const ServerSettings& settings, ReportStore& store, const PackFiles& files) {
    if (settings.keepReportsDays == 0)
        return 0;
    const std::int64_t cutoff =
        static_cast<std::int64_t>(std::time(nullptr)) - settings.keepReportsDays * kSecondsPerDay;
    int removed = 0;
    for (const auto& [id, sha256] : store.expiredReports(cutoff)) {
        files.remove(id, sha256);
        store.markPruned(id);
        ++removed;
    }
    if (removed > 0)
        logLine(LogLevel::Information, "pruned the files of " + std::to_string(removed) +
                                           " reports older than " +
                                           std::to_string(settings.keepReportsDays) + " days");
    return removed;
}

// The signals that stop `serve`, and the end of its worker supervisor: blocked in every thread
// (and inherited by the worker processes) so that one place waits for each of them.
sigset_t awaitedSignals() {
    // SIGCHLD is in the set so the end of a child wakes waitForStop through sigtimedwait.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGCHLD);
    return set;
}

// Until SIGTERM or SIGINT (kExitOk), or until the worker supervisor ended on its own
// (kExitFailure: a server that no longer processes should be restarted, not go on receiving).
int waitForStop(const ServerSettings& settings, ReportStore& store, const PackFiles& files,
                WorkerSupervisor* supervisor) {
    const sigset_t set = awaitedSignals();
    for (;;) {
        timespec interval{kPruneIntervalSeconds, 0};
        // A fresh interval each pass: any awaited signal, such as a SIGCHLD that does not stop the
        // server, restarts the hour before the next prune.
        const int signal = sigtimedwait(&set, nullptr, &interval);
        if (signal == SIGTERM || signal == SIGINT)
            return kExitOk;
        // With no supervisor (receive-only, or no processing built in) a SIGCHLD is taken and
        // ignored.
        if (signal == SIGCHLD && supervisor && supervisor->ended()) {
            logLine(LogLevel::Error, "the worker supervisor ended unexpectedly: stopping");
            return kExitFailure;
        }
        // sigtimedwait returns -1 with EAGAIN when the hour passes with no signal; another error,
        // such as EINTR, just waits again.
        if (signal < 0 && errno == EAGAIN) {
            try {
                // A failed prune is logged and the loop keeps waiting.
                pruneExpired(settings, store, files);
            } catch (const std::exception& error) {
                logLine(LogLevel::Error, std::string("prune: ") + error.what());
            }
        }
    }
}

// Members are built in declaration order: files first, which prepares the state folder, then
// owned, then store bound to *owned; reordering them would bind store before owned holds it. Only
// a database that is not PostgreSQL gets the abandoned-uploads sweep.
struct Opened {
    explicit Opened(const ServerSettings& settings)
        : files(settings.stateDir, isPostgresUri(settings.database) ? PackFiles::Sweep::None
                                                                    : PackFiles::Sweep::AbandonedUploads),
          owned(openStore(settings)), store(*owned) {}
    PackFiles files;
    std::unique_ptr<ReportStore> owned;
    ReportStore& store;
};

// Each worker process opens its own store connection: one never crosses a fork.
WorkerPlan workerPlan(const ServerSettings& settings, Processor processor, WorkerRun run,
                      WorkerPriority priority, int wakeFd, WorkerCounters& counters) {
    WorkerPlan plan;
    plan.count = settings.workerCount();
    plan.run = run;
    plan.priority = priority;
    // settings and counters are captured by reference and must outlive every worker; processor is
    // moved into the body, which receives the worker's index.
    plan.body = [&settings, processor = std::move(processor), run, wakeFd,
                 &counters](unsigned index) {
        // Opened inside the body, so each store connection is made in the worker process itself.
        Opened opened(settings);
        return runWorker(opened.store, opened.files, processor, index, run, wakeFd, counters);
    };
    return plan;
}

}  // namespace

// The longer form is tried first, and end pointing at the terminating NUL requires the whole text
// to match: a date-only string fails the first format at the missing T and matches the second,
// giving midnight UTC through timegm. parts is cleared for each attempt because a failed parse may
// leave fields set.
std::optional<std::int64_t> parseDate(const std::string& text) {
    std::tm parts{};
    for (const char* format : {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%d"}) {
        parts = {};
        const char* end = strptime(text.c_str(), format, &parts);
        if (end && *end == '\0')
            return static_cast<std::int64_t>(timegm(&parts));
    }
    return std::nullopt;
}

int serve(const ServerSettings& settings, ServeRole role) {
    const sigset_t set = awaitedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts: they inherit it
    // The database and folders are made (and their faults shown) once, before any worker opens
    // them; the connection is closed again before the fork so that none crosses it.
    { const Opened prepared(settings); }
    // The workers are forked first, while this process has one thread and no store connection.
    SharedWorkerCounters workerCounters;
    // Made before the workers start so they get its read end; the ingest and console callbacks
    // call wake() on it.
    WakeChannel wakeChannel;
    // Stays empty when receiving only or when the build has no processor; waitForStop then gets
    // nullptr and the log line reports 0 workers.
    std::optional<WorkerSupervisor> supervisor;
    if (role == ServeRole::ReceiveOnly)
        logLine(LogLevel::Information, "receiving only: workers on other machines process");
    else if (auto processor = builtInProcessor(settings))
        supervisor.emplace(workerPlan(settings, std::move(*processor), WorkerRun::UntilStopped,
                                      WorkerPriority::BelowReceiving, wakeChannel.readEnd(),
                                      workerCounters.get()));
    else
        logLine(LogLevel::Warning, "this build has no report processing: reports are stored only");
    prepareUploadDigest();
    // Opened after the supervisor exists, so this connection belongs to the receiving process
    // alone.
    Opened opened(settings);
    // One prune at start; later ones come from the timeouts in waitForStop.
    pruneExpired(settings, opened.store, opened.files);
    IngestCounters ingestCounters;
    IngestServer ingest(settings, opened.store, opened.files, ingestCounters,
                        [&wakeChannel] { wakeChannel.wake(); });
    // metrics and console exist only when their listen settings are set, and the log line names
    // each one that exists.
    std::optional<MetricsServer> metrics;
    if (settings.metricsListen)
        metrics.emplace(settings, opened.store, ingestCounters, workerCounters.get());
    std::optional<ConsoleServer> console;
    if (settings.consoleListen)
        console.emplace(settings, opened.store, opened.files, [&wakeChannel] { wakeChannel.wake(); });
    logLine(LogLevel::Information,
            "listening for uploads on " + settings.listen.host + ":" +
                std::to_string(ingest.port()) +
                (metrics ? ", metrics on " + settings.metricsListen->host + ":" +
                               std::to_string(metrics->port())
                         : std::string()) +
                (console ? ", console on " + settings.consoleListen->host + ":" +
                               std::to_string(console->port())
                         : std::string()) +
                ", " + std::to_string(supervisor ? settings.workerCount() : 0) + " workers");
    const int exitCode =
        waitForStop(settings, opened.store, opened.files, supervisor ? &*supervisor : nullptr);
    logLine(LogLevel::Information, "stopping");
    return exitCode;
}

int processQueued(const ServerSettings& settings, std::ostream& out, ProcessRun run) {
    auto processor = builtInProcessor(settings);
    if (!processor) {
        logLine(LogLevel::Error, "this build has no report processing");
        return kExitFailure;
    }
    // This process supervises the workers itself: it stays single-threaded and opens no store
    // connection of its own that a forked worker could inherit.
    const sigset_t set = awaitedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    { const Opened prepared(settings); }
    SharedWorkerCounters shared;
    // counters reads the same object handed to the workers, after superviseWorkers has returned.
    const WorkerCounters& counters = shared.get();
    const bool follow = run == ProcessRun::Follow;
    if (follow)
        logLine(LogLevel::Information, "processing " + describeDatabase(settings) + " with " +
                                           std::to_string(settings.workerCount()) +
                                           " workers until stopped");
    // Without --follow the workers stop when the queue is empty; -1 stands where serve passes the
    // wake channel's read end. A queue run whose supervision does not finish exits kExitFailure.
    const bool finished =
        superviseWorkers(workerPlan(settings, std::move(*processor),
                                    follow ? WorkerRun::UntilStopped : WorkerRun::UntilQueueEmpty,
                                    WorkerPriority::Normal, -1, shared.get()));
    out << "processed " << counters.verified + counters.rejected + counters.failed
        << " reports: " << counters.verified << " verified, " << counters.rejected << " rejected, "
        << counters.failed << " failed\n";
    // Following ends only by a stop signal, which is its planned end.
    return finished || follow ? kExitOk : kExitFailure;
}

int reprocess(const ServerSettings& settings, const RequeueFilter& filter, std::ostream& out) {
    Opened opened(settings);
    // The count from requeue is printed, and the exit is kExitOk even when it is 0.
    const int queued = opened.store.requeue(filter);
    out << "queued " << queued << " reports again\n";
    return kExitOk;
}

int prune(const ServerSettings& settings, std::ostream& out) {
    Opened opened(settings);
    const int removed = pruneExpired(settings, opened.store, opened.files);
    out << "removed the files of " << removed << " reports\n";
    return kExitOk;
}

int migrate(const ServerSettings& settings, std::ostream& out) {
    // The state folder is made private first, as `serve` makes it: the SQLite file lives there.
    const PackFiles files(settings.stateDir, PackFiles::Sweep::None);
    migrateStore(settings, out);
    return kExitOk;
}

int exportStore(const ServerSettings& settings, const std::string& file, std::ostream& out) {
    // The copy is written to FILE.partial and renamed at the end, so FILE appears only when
    // complete; a partial file left by an earlier failed run also blocks the export.
    const std::string partial = file + ".partial";
    for (const auto& path : {file, partial}) {
        if (std::filesystem::exists(path)) {
            logLine(LogLevel::Error, path + " exists already: export into a new file");
            return kExitFailure;
        }
    }
    std::int64_t copied = 0;
    try {
        const auto from = openStore(settings, StoreAccess::ReadOnly);
        SqliteStore to(partial);
        copied = copyReports(*from, to);
    } catch (...) {
        // Leaving the try block has already destroyed from and to, so the SQLite file and its -wal
        // and -shm files are closed before they are removed; the rethrown error then reaches main.
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(partial + suffix, ignored);
        throw;
    }
    // to closed the database at the end of the try block, so the rename moves a finished file.
    std::filesystem::rename(partial, file);
    out << "exported " << copied << " reports and their console users to " << file << "\n";
    return kExitOk;
}

int importStore(const ServerSettings& settings, const std::string& file, std::ostream& out) {
    // The source opens read-only before the target store, so an unreadable FILE fails before the
    // target is opened.
    SqliteStore from(file, StoreAccess::ReadOnly);
    Opened opened(settings);
    const std::int64_t copied = copyReports(from, opened.store);
    out << "imported " << copied << " reports and their console users from " << file << " into "
        << describeDatabase(settings) << "\n";
    return kExitOk;
}

int checkConfig(const std::string& path, std::ostream& out, std::ostream& err) {
    const ServerSettings settings = loadSettings(path);
    // Each problem goes to err prefixed with the path, and any problem at all gives kExitFailure.
    const auto problems = checkUsable(settings);
    for (const auto& problem : problems)
        err << path << ": " << problem << '\n';
    if (!problems.empty())
        return kExitFailure;
    out << path << ": the settings can serve (uploads on " << settings.listen.host << ":"
        << settings.listen.port << ", state in " << settings.stateDir << ", "
        << settings.workerCount() << " workers)\n";
    return kExitOk;
}

int printGroups(const ServerSettings& settings, Output format, std::ostream& out) {
    const auto store = openStore(settings, StoreAccess::ReadOnly);
    writeGroups(store->groups(), format, out);
    return kExitOk;
}

int printReport(const ServerSettings& settings, std::int64_t id, Output format, std::ostream& out,
                std::ostream& err) {
    const auto store = openStore(settings, StoreAccess::ReadOnly);
    // An id the store does not hold is printed as an error with the database description and exits
    // kExitFailure.
    const auto report = store->report(id);
    if (!report) {
        err << "no report " << id << " in " << describeDatabase(settings) << '\n';
        return kExitFailure;
    }
    writeReport(*report, format, out);
    return kExitOk;
}

}  // namespace ostrel::server
