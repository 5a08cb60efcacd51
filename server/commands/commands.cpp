#include "commands.h"

#include <signal.h>

#include <ctime>
#include <iostream>
#include <optional>
#include <thread>

#include "server/commands/processor_choice.h"
#include "server/commands/views.h"
#include "server/config/server_log.h"
#include "server/ingest/ingest_server.h"
#include "server/ingest/pack_writer.h"
#include "server/metrics/metrics_server.h"
#include "server/store/pack_files.h"
#include "server/store/sqlite_store.h"
#include "server/workers/worker_pool.h"

namespace ostrel::server {
namespace {

// `serve` prunes at start and then this often.
constexpr int kPruneIntervalSeconds = 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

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

// The signals that stop `serve`, blocked in every thread so that one place waits for them.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void waitForStop(const ServerSettings& settings, ReportStore& store, const PackFiles& files) {
    const sigset_t set = stopSignals();
    for (;;) {
        timespec interval{kPruneIntervalSeconds, 0};
        const int signal = sigtimedwait(&set, nullptr, &interval);
        if (signal == SIGTERM || signal == SIGINT)
            return;
        if (signal < 0 && errno == EAGAIN) {
            try {
                pruneExpired(settings, store, files);
            } catch (const std::exception& error) {
                logLine(LogLevel::Error, std::string("prune: ") + error.what());
            }
        }
    }
}

struct Opened {
    explicit Opened(const ServerSettings& settings)
        : files(settings.stateDir), store(settings.databasePath()) {}
    PackFiles files;
    SqliteStore store;
};

}  // namespace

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

int serve(const ServerSettings& settings) {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts: they inherit it
    prepareUploadDigest();
    Opened opened(settings);
    const int released = opened.store.releaseAbandonedClaims();
    if (released > 0)
        logLine(LogLevel::Information, "took back " + std::to_string(released) +
                                           " reports a stopped server was processing");
    pruneExpired(settings, opened.store, opened.files);
    IngestCounters ingestCounters;
    WorkerCounters workerCounters;
    std::optional<WorkerPool> pool;
    if (auto processor = builtInProcessor(settings))
        pool.emplace(opened.store, opened.files, std::move(*processor), settings.workerCount(),
                     workerCounters);
    else
        logLine(LogLevel::Warning, "this build has no report processing: reports are stored only");
    IngestServer ingest(settings, opened.store, opened.files, ingestCounters, [&pool] {
        if (pool)
            pool->wake();
    });
    std::optional<MetricsServer> metrics;
    if (settings.metricsListen)
        metrics.emplace(settings, opened.store, ingestCounters, workerCounters);
    logLine(LogLevel::Information,
            "listening for uploads on " + settings.listen.host + ":" + std::to_string(ingest.port()) +
                (metrics ? ", metrics on " + settings.metricsListen->host + ":" +
                               std::to_string(metrics->port())
                         : std::string()) +
                ", " + std::to_string(pool ? settings.workerCount() : 0) + " workers");
    waitForStop(settings, opened.store, opened.files);
    logLine(LogLevel::Information, "stopping");
    return kExitOk;
}

int processQueued(const ServerSettings& settings, std::ostream& out) {
    Opened opened(settings);
    auto processor = builtInProcessor(settings);
    if (!processor) {
        logLine(LogLevel::Error, "this build has no report processing");
        return kExitFailure;
    }
    opened.store.releaseAbandonedClaims();
    WorkerCounters counters;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < settings.workerCount(); ++i) {
        threads.emplace_back([&, i] {
            const std::string owner = workerOwner(i);
            try {
                while (processNext(opened.store, opened.files, *processor, owner, counters)) {
                }
            } catch (const std::exception& error) {
                logLine(LogLevel::Error, std::string("worker: ") + error.what());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    out << "processed " << counters.verified + counters.rejected + counters.failed
        << " reports: " << counters.verified << " verified, " << counters.rejected << " rejected, "
        << counters.failed << " failed\n";
    return kExitOk;
}

int reprocess(const ServerSettings& settings, const RequeueFilter& filter, std::ostream& out) {
    Opened opened(settings);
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

int checkConfig(const std::string& path, std::ostream& out, std::ostream& err) {
    const ServerSettings settings = loadSettings(path);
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
    SqliteStore store(settings.databasePath(), StoreAccess::ReadOnly);
    writeGroups(store.groups(), format, out);
    return kExitOk;
}

int printReport(const ServerSettings& settings, std::int64_t id, Output format, std::ostream& out,
                std::ostream& err) {
    SqliteStore store(settings.databasePath(), StoreAccess::ReadOnly);
    const auto report = store.report(id);
    if (!report) {
        err << "no report " << id << " in " << settings.databasePath() << '\n';
        return kExitFailure;
    }
    writeReport(*report, format, out);
    return kExitOk;
}

}  // namespace ostrel::server
