#include "crash/handler/traced_process.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "crash/handler/capture_error.h"

namespace ostrel::crash {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The hook lets us trace it right after starting us (where Yama asks for that); until then an
// attach may be refused.
constexpr auto kAttachPatience = 2s;
// A thread that does not stop within this time (stuck in the kernel) ends the capture.
constexpr auto kStopPatience = 5s;
constexpr auto kPoll = 1ms;
// Threads may still be starting while we stop the others; list them again until none is new.
constexpr int kMaxThreadListRounds = 64;

// The largest extended state any current CPU has (AVX-512 plus AMX tiles fits easily).
constexpr std::size_t kXstateCapacity = 64 * 1024;
// The fxsave area's software-reserved bytes: the kernel keeps XCR0 there in ptrace's view, and
// a magic header in signal frames.
constexpr std::size_t kFxswOffset = 464;
constexpr std::size_t kFxsaveSize = 512;
constexpr std::uint32_t kFpXstateMagic1 = 0x46505853;

std::vector<pid_t> listThreads(pid_t pid) {
    std::vector<pid_t> tids;
    const std::string path = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        throwSystemError(CaptureErrorCode::Attach,
                         "cannot list the threads of process " + std::to_string(pid));
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            tids.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    closedir(dir);
    std::sort(tids.begin(), tids.end());
    return tids;
}

}  // namespace

TracedProcess::TracedProcess(pid_t pid) : pid_(pid) {
    try {
        stopAll();
        const std::string mem = "/proc/" + std::to_string(pid) + "/mem";
        memFd_ = ::open(mem.c_str(), O_RDONLY | O_CLOEXEC);
        if (memFd_ < 0)
            throwSystemError(CaptureErrorCode::Attach, "cannot open " + mem);
    } catch (...) {
        release();
        throw;
    }
}

TracedProcess::~TracedProcess() {
    release();
}

void TracedProcess::release() noexcept {
    if (memFd_ >= 0)
        ::close(memFd_);
    memFd_ = -1;
    for (std::size_t i = 0; i < tids_.size(); ++i)
        ptrace(PTRACE_DETACH, tids_[i], nullptr,
               reinterpret_cast<void*>(static_cast<long>(pendingSignals_[i])));
    tids_.clear();
    pendingSignals_.clear();
}

void TracedProcess::seizeAndInterrupt(pid_t tid) {
    const auto deadline = Clock::now() + kAttachPatience;
    while (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
        if (errno == ESRCH)
            return;  // the thread ended meanwhile
        if (errno != EPERM || Clock::now() >= deadline)
            throwSystemError(CaptureErrorCode::Attach,
                             "cannot attach to thread " + std::to_string(tid));
        std::this_thread::sleep_for(kPoll);
    }
    tids_.push_back(tid);
    pendingSignals_.push_back(0);
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 && errno != ESRCH)
        throwSystemError(CaptureErrorCode::Attach, "cannot stop thread " + std::to_string(tid));
    awaitStop(tid);
}

void TracedProcess::awaitStop(pid_t tid) {
    const auto deadline = Clock::now() + kStopPatience;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(tid, &status, __WALL | WNOHANG);
        if (done == tid) {
            if (WIFSTOPPED(status)) {
                // A stop other than our interrupt is a signal on its way: hand it back later.
                const bool interrupt = (status >> 16) == PTRACE_EVENT_STOP;
                if (!interrupt)
                    pendingSignals_.back() = WSTOPSIG(status);
                return;
            }
            // The thread is gone.
            tids_.pop_back();
            pendingSignals_.pop_back();
            return;
        }
        if (done < 0 && errno != EINTR)
            throwSystemError(CaptureErrorCode::Attach,
                             "cannot wait for thread " + std::to_string(tid));
        if (Clock::now() >= deadline)
            throw CaptureError(CaptureErrorCode::Attach,
                               "thread " + std::to_string(tid) + " does not stop");
        std::this_thread::sleep_for(kPoll);
    }
}

void TracedProcess::stopAll() {
    for (int round = 0; round < kMaxThreadListRounds; ++round) {
        bool newThread = false;
        for (pid_t tid : listThreads(pid_)) {
            if (std::find(tids_.begin(), tids_.end(), tid) != tids_.end())
                continue;
            newThread = true;
            seizeAndInterrupt(tid);
        }
        if (!newThread)
            return;
    }
    throw CaptureError(CaptureErrorCode::Attach, "the process keeps starting threads");
}

bool TracedProcess::read(std::uint64_t address, void* out, std::size_t size) const {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = pread(memFd_, bytes, size, static_cast<off_t>(address));
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        bytes += n, address += static_cast<std::uint64_t>(n), size -= static_cast<std::size_t>(n);
    }
    return true;
}

ThreadState TracedProcess::readThread(pid_t tid) const {
    ThreadState state;
    state.tid = tid;
    if (ptrace(PTRACE_GETREGS, tid, nullptr, &state.regs) != 0)
        throwSystemError(CaptureErrorCode::Attach,
                         "cannot read the registers of thread " + std::to_string(tid));
    ptrace(PTRACE_GETFPREGS, tid, nullptr, &state.fpregs);
    state.xstate.resize(kXstateCapacity);
    iovec io{state.xstate.data(), state.xstate.size()};
    if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_X86_XSTATE), &io) == 0)
        state.xstate.resize(io.iov_len);
    else
        state.xstate.clear();
    return state;
}

// The registers at the fault, from the ucontext the kernel put on the crashed thread's signal
// stack; what the context does not hold (segment bases and selectors) stays as ptrace read it.
void TracedProcess::applySignalFrame(ThreadState& state, const SignalFrame& frame) const {
    mcontext_t mc{};
    if (frame.contextAddress == 0 ||
        !read(frame.contextAddress + offsetof(ucontext_t, uc_mcontext), &mc, sizeof mc))
        return;
    const greg_t* g = mc.gregs;
    user_regs_struct& r = state.regs;
    r.r8 = g[REG_R8], r.r9 = g[REG_R9], r.r10 = g[REG_R10], r.r11 = g[REG_R11];
    r.r12 = g[REG_R12], r.r13 = g[REG_R13], r.r14 = g[REG_R14], r.r15 = g[REG_R15];
    r.rdi = g[REG_RDI], r.rsi = g[REG_RSI], r.rbp = g[REG_RBP], r.rbx = g[REG_RBX];
    r.rdx = g[REG_RDX], r.rax = g[REG_RAX], r.rcx = g[REG_RCX], r.rsp = g[REG_RSP];
    r.rip = g[REG_RIP], r.eflags = g[REG_EFL];
    r.cs = static_cast<std::uint64_t>(g[REG_CSGSFS]) & 0xffff;
    r.orig_rax = static_cast<unsigned long long>(-1);  // not inside a system call

    const auto fpAddress = reinterpret_cast<std::uint64_t>(mc.fpregs);
    std::uint8_t fxsave[kFxsaveSize];
    if (fpAddress == 0 || !read(fpAddress, fxsave, sizeof fxsave))
        return;
    std::memcpy(&state.fpregs, fxsave, sizeof state.fpregs);
    // The full extended state follows when the frame's software header says so. Its layout is
    // ptrace's, except the software-reserved bytes, which keep ptrace's XCR0 for the readers.
    std::uint32_t magic = 0, xstateSize = 0;
    std::memcpy(&magic, fxsave + kFxswOffset, sizeof magic);
    std::memcpy(&xstateSize, fxsave + kFxswOffset + 16, sizeof xstateSize);
    if (state.xstate.size() < kFxsaveSize || magic != kFpXstateMagic1)
        return;
    const std::size_t size = std::min<std::size_t>(xstateSize, state.xstate.size());
    std::vector<std::uint8_t> fromFrame(size);
    if (size <= kFxsaveSize || !read(fpAddress, fromFrame.data(), size))
        return;
    std::memcpy(fromFrame.data() + kFxswOffset, state.xstate.data() + kFxswOffset,
                kFxsaveSize - kFxswOffset);
    std::copy(fromFrame.begin(), fromFrame.end(), state.xstate.begin());
}

std::vector<ThreadState> TracedProcess::threads(pid_t crashingTid, const SignalFrame& frame) const {
    std::vector<ThreadState> states;
    for (pid_t tid : tids_)
        states.push_back(readThread(tid));
    auto crashing = std::find_if(states.begin(), states.end(),
                                 [&](const ThreadState& s) { return s.tid == crashingTid; });
    if (crashing != states.end()) {
        applySignalFrame(*crashing, frame);
        std::rotate(states.begin(), crashing, crashing + 1);
    }
    return states;
}

std::optional<siginfo_t> TracedProcess::crashSiginfo(const SignalFrame& frame) const {
    siginfo_t info{};
    if (frame.siginfoAddress == 0 || !read(frame.siginfoAddress, &info, sizeof info))
        return std::nullopt;
    return info;
}

}  // namespace ostrel::crash
