// A crashed process held still: every thread attached with ptrace and stopped, registers read,
// memory readable through /proc/PID/mem. Detaches (and so lets the process go on to its end)
// when destroyed.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "crash/handler/process_snapshot.h"

namespace ostrel::crash {

class TracedProcess final : public MemorySource {
  public:
    // Stops every thread of `pid`; throws CaptureError(Attach) when that is not allowed.
    explicit TracedProcess(pid_t pid);
    ~TracedProcess() override;
    TracedProcess(const TracedProcess&) = delete;
    TracedProcess& operator=(const TracedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Lets the process go on (towards its end); its memory is no longer read after this.
    void release() noexcept;
    // Threads, the crashing thread `tid` first. For it, the registers are the ones at the
    // fault, taken from the signal frame, when `frame` names one.
    std::vector<ThreadState> threads(pid_t crashingTid, const SignalFrame& frame) const;
    // The crash's siginfo from the signal frame, if there is one.
    std::optional<siginfo_t> crashSiginfo(const SignalFrame& frame) const;

    bool read(std::uint64_t address, void* out, std::size_t size) const override;
    int memoryFd() const { return memFd_; }

  private:
    void stopAll();
    void seizeAndInterrupt(pid_t tid);
    void awaitStop(pid_t tid);
    ThreadState readThread(pid_t tid) const;
    void applySignalFrame(ThreadState& state, const SignalFrame& frame) const;

    pid_t pid_;
    std::vector<pid_t> tids_;
    std::vector<int> pendingSignals_;
    int memFd_ = -1;
};

}  // namespace ostrel::crash
