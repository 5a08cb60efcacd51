// The workers as processes of their own, each with a single thread.
// processReport forks a bounded child without starting a new program; in a process with other
// threads, a lock one of them held at that moment (libmicrohttpd's, OpenSSL's, SQLite's, the
// allocator's) would stay held in the child, which then waits until its wall-clock bound fails
// the report. So every worker is forked before the server starts any thread, opens its own
// store connection, and loops claim -> process -> record alone; a supervisor, itself forked
// before any thread, restarts a worker that dies and ends them all on SIGTERM or SIGINT.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

#include "platform/system/unique_fd.h"
#include "server/workers/worker_pool.h"

namespace ostrel::server {

// Reports queued by another process (`reprocess`) are found at the latest after this.
inline constexpr auto kWorkerPollInterval = std::chrono::seconds(5);
// After SIGTERM, a worker may finish the report it holds for this long; then it is killed and
// its report goes back to the queue at the next start.
inline constexpr auto kWorkerStopGrace = std::chrono::seconds(10);
// A worker that died unexpectedly is started again after 1 s, doubled after each death that
// follows quickly, up to this.
inline constexpr auto kWorkerRestartMaxDelay = std::chrono::seconds(60);
// `process` gives up on a worker slot after this many unexpected deaths in a row.
inline constexpr unsigned kDrainRestarts = 3;

// Counters in memory shared with every process forked after it was made.
class SharedWorkerCounters {
  public:
    SharedWorkerCounters();
    ~SharedWorkerCounters();
    SharedWorkerCounters(const SharedWorkerCounters&) = delete;
    SharedWorkerCounters& operator=(const SharedWorkerCounters&) = delete;
    WorkerCounters& get() { return *counters_; }

  private:
    WorkerCounters* counters_;
};

// A pipe: each byte written lets one idle worker look at the queue now instead of at its next
// poll. Writing never blocks; when the pipe is full, every worker has a wake-up waiting anyway.
class WakeChannel {
  public:
    WakeChannel();
    void wake() noexcept;
    int readEnd() const { return read_.get(); }

  private:
    sys::UniqueFd read_;
    sys::UniqueFd write_;
};

enum class WorkerRun {
    UntilStopped,     // `serve`: wait for more reports until SIGTERM or SIGINT
    UntilQueueEmpty,  // `process`: end once the queue is empty
};

// How the workers share the CPU with the process that started them.
enum class WorkerPriority {
    Normal,
    // Beside a receiver: uploads whose senders wait for the answer go first, and the stored
    // reports are processed with the CPU they leave (a burst only lengthens the queue).
    BelowReceiving,
};

// The nice value of BelowReceiving workers: about a tenth of a core's share against a receiver.
inline constexpr int kWorkerNiceBelowReceiving = 10;

struct WorkerPlan {
    unsigned count = 1;
    WorkerRun run = WorkerRun::UntilStopped;
    WorkerPriority priority = WorkerPriority::Normal;
    // The body of worker `index`, in its own process: opens its store, loops, returns the exit
    // code (0: finished as planned). It must not throw.
    std::function<int(unsigned index)> body;
};

// The worker body's loop in a worker process: releases claims of workers that no longer run,
// then claims and processes until SIGTERM/SIGINT (both blocked in the caller) or, when
// draining, until the queue is empty.
int runWorker(ReportStore& store, const PackFiles& files, const Processor& processor,
              unsigned index, WorkerRun run, int wakeFd, WorkerCounters& counters);

// Runs in the calling process, which must have a single thread and SIGTERM, SIGINT and SIGCHLD
// blocked: starts the workers, restarts those that die unexpectedly, and returns once they all
// finished (draining) or after a stop signal has ended them (within kWorkerStopGrace, then
// SIGKILL). Returns true when every worker finished as planned.
bool superviseWorkers(const WorkerPlan& plan);

// `serve`'s supervisor: forks a process that runs superviseWorkers, which must happen before
// the caller starts any thread. Destroying it stops the supervisor and its workers and waits
// for them (bounded).
class WorkerSupervisor {
  public:
    explicit WorkerSupervisor(const WorkerPlan& plan);
    ~WorkerSupervisor();
    WorkerSupervisor(const WorkerSupervisor&) = delete;
    WorkerSupervisor& operator=(const WorkerSupervisor&) = delete;

    pid_t pid() const { return pid_; }
    // True once the supervisor has ended (it is then reaped).
    bool ended();

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace ostrel::server
