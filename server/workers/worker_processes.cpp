/*
 * Runs report workers as forked child processes under a supervisor process. WorkerSupervisor forks
 * the supervisor, bound to the server with SIGTERM as its parent-death signal. The Supervisor in
 * that process forks one worker per slot, bound to it by SIGKILL. It then loops: it reaps exits,
 * restarts dead slots after a doubling delay, and waits for SIGCHLD or a stop signal. Each worker
 * runs runWorker, which first takes back abandoned claims and then processes reports until the
 * queue is empty or a stop arrives, sleeping on a wake pipe in between. Outcome totals live in an
 * anonymous shared mapping, so every process updates the same atomics.
 */
#include "worker_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/system/error.h"
#include "platform/text/utf.h"
#include "server/config/server_log.h"

namespace ostrel::server {
namespace {

enum class WorkerErrorCode { Start };
using WorkerError = CodedError<WorkerErrorCode>;

using Clock = std::chrono::steady_clock;

// A worker that ran this long before dying starts again after the shortest delay.
constexpr auto kHealthyRun = std::chrono::seconds(60);
constexpr auto kFirstRestartDelay = std::chrono::seconds(1);
// How long the server waits for its supervisor beyond the workers' grace.
constexpr auto kSupervisorStopMargin = std::chrono::seconds(5);
// Pause between reap attempts while waiting for children to end, in stopAll and in the
// WorkerSupervisor destructor.
constexpr auto kReapPoll = std::chrono::milliseconds(50);

[[noreturn]] void fail(const std::string& what) {
    // errno is read here, so fail must be called right after the system call that failed.
    throw WorkerError(WorkerErrorCode::Start, text::fromUtf8(what + ": " + std::strerror(errno)));
}

// The stop requests shared by the supervisor's signal wait and each worker's signalfd.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

std::string howItEnded(int status) {
    // A death by signal reads like "killed by signal 9 (KILL)"; otherwise the exit status is
    // shown.
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               sigabbrev_np(WTERMSIG(status)) + ")";
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

// The child side of a fork: it must not outlive the process that supervises it, and must end
// without running the exit handlers or flushing the stdio buffers it inherited.
[[noreturn]] void becomeChild(pid_t parent, int deathSignal, const std::function<int()>& body) {
    ::prctl(PR_SET_PDEATHSIG, deathSignal);
    // If the parent died between fork and prctl, no death signal would ever arrive, so a child
    // that sees a different parent quits at once.
    if (::getppid() != parent)
        ::_exit(1);
    // Stays 1 when the body throws, so the supervisor sees a failing body as an unplanned exit.
    int code = 1;
    try {
        code = body();
    } catch (const std::exception& error) {
        logLine(LogLevel::Error, std::string("worker: ") + error.what());
    } catch (...) {
        logLine(LogLevel::Error, "worker: unknown failure");
    }
    // _exit below does not flush, so output the body wrote is flushed here explicitly.
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(code);
}

pid_t forkChild(int deathSignal, const std::function<int()>& body) {
    const pid_t parent = ::getpid();
    // fork returns -1 on failure, 0 in the child and the child's pid in the parent; the child
    // never returns from becomeChild.
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("cannot start a worker process");
    if (pid == 0)
        becomeChild(parent, deathSignal, body);
    return pid;
}

// One worker slot of the supervisor.
struct Slot {
    // -1 means no process is running for this slot.
    pid_t pid = -1;
    Clock::time_point started{};
    // Set while the slot waits to be restarted; cleared when start runs.
    std::optional<Clock::time_point> restartAt;
    std::chrono::seconds delay = kFirstRestartDelay;
    unsigned deathsInARow = 0;
    bool finished = false;  // ended as planned (draining): not started again
};

class Supervisor {
  public:
    explicit Supervisor(const WorkerPlan& plan) : plan_(plan), slots_(plan.count) {}

    // True when every slot finished without being given up; false when a slot was abandoned or a
    // stop signal arrived.
    bool run() {
        for (unsigned i = 0; i < slots_.size(); ++i)
            start(i);
        sigset_t waited = stopSignals();
        sigaddset(&waited, SIGCHLD);
        // Each pass reaps ended children, starts slots whose delay has passed, then waits until
        // the next restart is due, at most about a second, or until a signal arrives.
        while (!allDone()) {
            reap();
            restartDue();
            if (allDone())
                break;
            timespec interval = untilNextEvent();
            // A timeout (-1) and SIGCHLD both lead to another pass; only SIGTERM or SIGINT ends
            // the loop.
            const int signal = ::sigtimedwait(&waited, nullptr, &interval);
            if (signal == SIGTERM || signal == SIGINT) {
                stopAll();
                return false;
            }
        }
        return healthy_;
    }

  private:
    void start(unsigned index) {
        Slot& slot = slots_[index];
        slot.restartAt.reset();
        slot.started = Clock::now();
        try {
            // SIGKILL as the death signal ends workers at once if the supervisor dies.
            slot.pid = forkChild(SIGKILL, [this, index] {
                if (plan_.priority == WorkerPriority::BelowReceiving)
                    ::setpriority(PRIO_PROCESS, 0, kWorkerNiceBelowReceiving);  // a hint only
                return plan_.body(index);
            });
        } catch (const std::exception& error) {
            logLine(LogLevel::Error, error.what());
            // A failed fork is handled like a death, so the slot is retried after its delay
            // instead of being lost.
            scheduleRestart(index);
        }
    }

    void scheduleRestart(unsigned index) {
        Slot& slot = slots_[index];
        slot.pid = -1;
        // A run of at least 60 s forgets earlier deaths, and the next delay is back to 1 s.
        if (Clock::now() - slot.started >= kHealthyRun) {
            slot.delay = kFirstRestartDelay;
            slot.deathsInARow = 0;
        }
        ++slot.deathsInARow;
        // A slot is given up only in drain mode; otherwise a slot is restarted every time, with a
        // capped delay.
        if (plan_.run == WorkerRun::UntilQueueEmpty && slot.deathsInARow > kDrainRestarts) {
            logLine(LogLevel::Error,
                    "worker " + std::to_string(index) + " keeps dying: not started again");
            slot.finished = true;
            healthy_ = false;
            return;
        }
        logLine(LogLevel::Warning, "worker " + std::to_string(index) + " starts again in " +
                                       std::to_string(slot.delay.count()) + " s");
        slot.restartAt = Clock::now() + slot.delay;
        // Each death doubles the next wait: 1 s, then 2, 4, 8 and so on, capped at
        // kWorkerRestartMaxDelay.
        slot.delay =
            std::min(slot.delay * 2,
                     std::chrono::duration_cast<std::chrono::seconds>(kWorkerRestartMaxDelay));
    }

    void reap() {
        int status = 0;
        pid_t pid;
        // Loops until no exited child is left, so several deaths behind one SIGCHLD are all
        // handled.
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            const auto slot = std::find_if(slots_.begin(), slots_.end(),
                                           [pid](const Slot& s) { return s.pid == pid; });
            if (slot == slots_.end())
                continue;
            const auto index = static_cast<unsigned>(slot - slots_.begin());
            // In drain mode a worker that exited 0 is done and never restarted; any other end,
            // including exit 0 in the other mode, is logged and restarted.
            const bool planned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (planned && plan_.run == WorkerRun::UntilQueueEmpty) {
                slot->pid = -1;
                slot->finished = true;
                continue;
            }
            logLine(LogLevel::Error, "worker " + std::to_string(index) + " (process " +
                                         std::to_string(pid) +
                                         ") ended unexpectedly: " + howItEnded(status));
            scheduleRestart(index);
        }
    }

    void restartDue() {
        const auto now = Clock::now();
        for (unsigned i = 0; i < slots_.size(); ++i) {
            if (slots_[i].restartAt && *slots_[i].restartAt <= now)
                start(i);
        }
    }

    bool allDone() const {
        return std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.finished; });
    }

    timespec untilNextEvent() const {
        // Waits at most about a second even when no restart is pending.
        auto next = Clock::now() + std::chrono::seconds(1);
        for (const auto& slot : slots_) {
            if (slot.restartAt)
                next = std::min(next, *slot.restartAt);
        }
        const auto left = std::max(Clock::duration::zero(), next - Clock::now());
        // One millisecond is added so the wait does not end just short of the restart time: 1500.3
        // ms truncates to 1500, becomes 1501, and gives {1 s, 501000000 ns}.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        return {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    }

    // SIGTERM to every worker, SIGKILL to those still running after the grace; all reaped.
    void stopAll() {
        for (const auto& slot : slots_) {
            if (slot.pid > 0)
                ::kill(slot.pid, SIGTERM);
        }
        // The grace counts from the moment the SIGTERMs went out.
        const auto deadline = Clock::now() + kWorkerStopGrace;
        bool killed = false;
        for (;;) {
            int status = 0;
            pid_t pid;
            while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
                for (auto& slot : slots_) {
                    if (slot.pid == pid)
                        slot.pid = -1;
                }
            }
            if (std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.pid > 0; }))
                return;
            // SIGKILL goes out only once; the loop then keeps reaping until every slot's pid is
            // cleared.
            if (!killed && Clock::now() >= deadline) {
                logLine(LogLevel::Warning,
                        "workers still busy after the stop grace: killed, "
                        "their reports are processed at the next start");
                for (const auto& slot : slots_) {
                    if (slot.pid > 0)
                        ::kill(slot.pid, SIGKILL);
                }
                killed = true;
            }
            std::this_thread::sleep_for(kReapPoll);
        }
    }

    // Held by reference, so the plan must outlive the Supervisor.
    const WorkerPlan& plan_;
    std::vector<Slot> slots_;
    // Cleared when a drain slot is given up, and never set again.
    bool healthy_ = true;
};

// A signalfd for SIGTERM/SIGINT, which the caller keeps blocked: the worker sees a stop request
// between reports and while idle, never in the middle of one.
sys::UniqueFd stopFd() {
    const sigset_t set = stopSignals();
    sys::UniqueFd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (fd.get() < 0)
        fail("cannot watch for stop signals");
    return fd;
}

bool stopRequested(int fd) {
    // Zero timeout: only checks whether a stop signal is pending, without consuming it, so later
    // checks still see it.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Waits until woken, asked to stop, or the poll interval passed; true when asked to stop.
bool idle(int stop, int wakeFd) {
    // With wakeFd at -1, only the stop fd is polled.
    pollfd fds[2] = {{stop, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int timeout = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kWorkerPollInterval).count());
    if (::poll(fds, wakeFd >= 0 ? 2 : 1, timeout) > 0 && (fds[1].revents & POLLIN) != 0) {
        char byte;
        // At most one byte is consumed per wake, and the non-blocking read returns at once when
        // none is left.
        [[maybe_unused]] const auto n = ::read(wakeFd, &byte, 1);  // another worker may have it
    }
    // Checked after any wake-up, so a stop that arrived while waiting on the pipe is still seen.
    return stopRequested(stop);
}

}  // namespace

SharedWorkerCounters::SharedWorkerCounters() {
    // Anonymous shared memory made before the forks is the same memory in parent and children, so
    // every process's increments land in one WorkerCounters.
    void* memory = ::mmap(nullptr, sizeof(WorkerCounters), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        fail("cannot share the worker counters");
    // Placement new builds the atomics inside the mapping; the destructor destroys them explicitly
    // before unmapping.
    counters_ = new (memory) WorkerCounters;
}

SharedWorkerCounters::~SharedWorkerCounters() {
    counters_->~WorkerCounters();
    ::munmap(counters_, sizeof(WorkerCounters));
}

WakeChannel::WakeChannel() {
    int ends[2];
    // Both ends are non-blocking, so wake never blocks on a full pipe and idle's read never waits.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("cannot make the workers' wake-up pipe");
    read_ = sys::UniqueFd(ends[0]);
    write_ = sys::UniqueFd(ends[1]);
}

void WakeChannel::wake() noexcept {
    const char byte = 1;
    // If the pipe is full the write fails and this wake is dropped, but the bytes already in the
    // pipe still wake the workers.
    [[maybe_unused]] const auto n = ::write(write_.get(), &byte, 1);
}

int runWorker(ReportStore& store, const PackFiles& files, const Processor& processor,
              unsigned index, WorkerRun run, int wakeFd, WorkerCounters& counters) {
    const sys::UniqueFd stop = stopFd();
    const std::string owner = workerOwner(index);
    // Set only after releaseAbandonedClaims succeeds, so the release is tried again on the next
    // pass if the store was unavailable.
    bool started = false;
    while (!stopRequested(stop.get())) {
        try {
            if (!started) {
                if (const int released = store.releaseAbandonedClaims(); released > 0)
                    logLine(LogLevel::Information, "took back " + std::to_string(released) +
                                                       " reports a stopped worker was processing");
                started = true;
            }
            // True means a report was handled, so the next one is claimed at once without waiting.
            if (processNext(store, files, processor, owner, counters))
                continue;
        } catch (const StoreError& error) {
            // The shared database is away (restart, failover): wait and try again. A report
            // claimed before goes back to the queue when its lease runs out.
            if (error.code() != StoreErrorCode::Unavailable)
                throw;
            logLine(LogLevel::Warning, std::string("worker: ") + error.what() + "; retrying");
            // With no wake fd, this waits the full poll interval or until a stop before retrying.
            if (idle(stop.get(), -1))
                break;
            continue;
        }
        // Drain mode ends at the first empty queue; otherwise the worker waits for a wake byte,
        // the poll interval or a stop.
        if (run == WorkerRun::UntilQueueEmpty || idle(stop.get(), wakeFd))
            break;
    }
    // Both a stop and an empty queue return 0, so the supervisor treats either as a planned exit.
    return 0;
}

bool superviseWorkers(const WorkerPlan& plan) {
    return Supervisor(plan).run();
}

WorkerSupervisor::WorkerSupervisor(const WorkerPlan& plan) {
    // The supervisor stops with its workers when the server ends, however it ends.
    pid_ = forkChild(SIGTERM, [&plan] {
        superviseWorkers(plan);
        return 0;
    });
}

bool WorkerSupervisor::ended() {
    if (reaped_)
        return true;
    int status = 0;
    // Once the child is reaped its pid may be reused, so reaped_ prevents any further waitpid or
    // kill on it.
    reaped_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
    return reaped_;
}

WorkerSupervisor::~WorkerSupervisor() {
    if (ended())
        return;
    ::kill(pid_, SIGTERM);
    // The supervisor gets the workers' stop grace plus a margin, because its own stopAll can take
    // that whole grace.
    const auto deadline = Clock::now() + kWorkerStopGrace + kSupervisorStopMargin;
    while (!ended() && Clock::now() < deadline)
        std::this_thread::sleep_for(kReapPoll);
    if (ended())
        return;
    // Its workers die with it (they are bound to it by PR_SET_PDEATHSIG).
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
}

}  // namespace ostrel::server
