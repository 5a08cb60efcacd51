// The workers: each claims the oldest stored report, processes it and records the outcome.
// A claim belongs to this process, so reports a stopped server left half-done go back to the
// queue at the next start, and an outcome is recorded only under the claim that produced it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

struct WorkerCounters {
    std::atomic<std::uint64_t> verified{0};
    std::atomic<std::uint64_t> rejected{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> microseconds{0};  // processing time, all reports together
};

// Processes one claimed report and records it; false when the queue was empty.
bool processNext(ReportStore& store, const PackFiles& files, const Processor& processor,
                 const std::string& owner, WorkerCounters& counters);

class WorkerPool {
  public:
    WorkerPool(ReportStore& store, const PackFiles& files, Processor processor, unsigned count,
               WorkerCounters& counters);
    // Lets each worker finish the report it holds, then joins them.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // A report was queued: an idle worker looks now instead of at its next poll.
    void wake();

  private:
    void run(unsigned index);

    ReportStore& store_;
    const PackFiles& files_;
    Processor processor_;
    WorkerCounters& counters_;
    std::mutex lock_;
    std::condition_variable idle_;
    bool stopping_ = false;
    std::uint64_t wakes_ = 0;
    std::vector<std::thread> threads_;
};

// The claim owner of this process's worker `index`: "<pid>/worker-<index>".
std::string workerOwner(unsigned index);

}  // namespace ostrel::server
