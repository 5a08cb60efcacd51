// The worker's loop: claim the oldest stored report, process it, record the outcome.
// A claim belongs to the worker's process, so reports a stopped or killed worker left half-done
// go back to the queue when a worker starts again, and an outcome is recorded only under the
// claim that produced it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "server/store/pack_files.h"
#include "server/store/report_store.h"

namespace ostrel::server {

struct ProcessJob {
    std::int64_t reportId = 0;
    std::string packPath;
    std::string outputDir;  // fresh for every run
};

// Never throws for anything the report holds; its result is what the store records.
using Processor = std::function<ProcessedReport(const ProcessJob&)>;

// Shared by every worker process and the server that reports them (see SharedWorkerCounters),
// so its members must stay lock-free atomics that work across processes.
struct WorkerCounters {
    std::atomic<std::uint64_t> verified{0};
    std::atomic<std::uint64_t> rejected{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> microseconds{0};  // processing time, all reports together
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Processes one claimed report and records it; false when the queue was empty.
bool processNext(ReportStore& store, const PackFiles& files, const Processor& processor,
                 const std::string& owner, WorkerCounters& counters);

// The claim owner of this process's worker `index`: "<pid>/worker-<index>".
std::string workerOwner(unsigned index);

}  // namespace ostrel::server
