/*
 * Runs work in a forked child that is bounded by CPU time, address-space growth and a wall-clock
 * deadline, and takes its result back through a pipe. The child sends one message: an outcome
 * byte, then the work's bytes, a StackError's code and text, or the text of another exception. The
 * parent reads until the child closes the pipe, kills it if needed, and reaps it. It then turns
 * the ending, the exit status or the message into a result or a StackError. runBoundedWalk wraps a
 * stack walk in this and encodes the StackReport in the child and decodes it in the parent.
 */
#include "verify/bounded_walk.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <string_view>

#include "formats/byte_record.h"
#include "platform/system/unique_fd.h"
#include "verify/stack_error.h"

namespace ostrel::verify {

namespace {

using ostrel::sys::UniqueFd;

// A report of every thread of a large process is a few MiB; more is not a report.
constexpr std::size_t kMaxMessageBytes = 64u << 20;

// Names the walk in error messages and in the damage handler that decode uses.
const std::string kWalk = "the stack walk";

// What the child's message starts with.
enum class Outcome : unsigned char { Report = 1, Error = 2, OutOfMemory = 3, Failed = 4 };

// Breaking a bound is reported as WalkExhausted; every other problem goes through failed as
// WalkFailed.
[[noreturn]] void exhausted(const std::string& reason) {
    throw StackError(StackErrorCode::WalkExhausted, reason);
}

[[noreturn]] void failed(const std::string& reason) {
    throw StackError(StackErrorCode::WalkFailed, reason);
}

// A damaged message from the child named `task`.
struct TaskDamaged {
    // A reference, so the named string must outlive the Reader. Here it is either kWalk or
    // fromMessage's parameter.
    const std::string& task;
    [[noreturn]] void operator()() const { failed(task + " sent a damaged report"); }
};

using Writer = formats::ByteRecordWriter;
using Reader = formats::ByteRecordReader<TaskDamaged>;

// The field order must match decode exactly. Booleans go as numbers, and the optional address is
// written as a presence flag followed by its value, 0 when absent.
std::string encode(const StackReport& report) {
    Writer w;
    w.text(report.dumpName);
    w.text(report.moduleMapName);
    w.number(static_cast<std::uint64_t>(report.signal.number));
    w.text(report.signal.name);
    w.number(static_cast<std::uint64_t>(report.signal.code));
    w.text(report.signal.codeName);
    w.number(report.signal.address.has_value());
    w.number(report.signal.address.value_or(0));
    w.number(report.threads.size());
    for (const ThreadStack& thread : report.threads) {
        w.number(static_cast<std::uint64_t>(thread.tid));
        w.number(thread.crashed);
        w.text(thread.unwindError);
        w.number(thread.frames.size());
        for (const StackFrame& frame : thread.frames) {
            w.number(frame.number);
            w.number(frame.address);
            w.text(frame.module);
            w.number(frame.moduleOffset);
            w.text(frame.function);
            w.number(frame.functionOffset);
            w.number(frame.signalTrampoline);
            w.text(frame.sourceFile);
            w.number(frame.sourceLine);
        }
    }
    w.number(report.modules.size());
    for (const ModuleSymbols& module : report.modules) {
        w.text(module.path);
        w.text(module.buildId);
        w.number(static_cast<std::uint64_t>(module.symbols));
    }
    w.number(report.dumpTruncated);
    w.text(report.signature);
    return w.take();
}

StackReport decode(std::string_view bytes) {
    Reader r(bytes, TaskDamaged{kWalk});
    StackReport report;
    report.dumpName = r.text();
    report.moduleMapName = r.text();
    report.signal.number = static_cast<int>(r.number());
    report.signal.name = r.text();
    report.signal.code = static_cast<int>(r.number());
    report.signal.codeName = r.text();
    // Both numbers are always read, so the position stays in step with encode.
    const bool hasAddress = r.number() != 0;
    const std::uint64_t address = r.number();
    if (hasAddress)
        report.signal.address = address;
    report.threads.resize(r.count());
    for (ThreadStack& thread : report.threads) {
        thread.tid = static_cast<std::int64_t>(r.number());
        thread.crashed = r.number() != 0;
        thread.unwindError = r.text();
        thread.frames.resize(r.count());
        for (StackFrame& frame : thread.frames) {
            frame.number = static_cast<unsigned>(r.number());
            frame.address = r.number();
            frame.module = r.text();
            frame.moduleOffset = r.number();
            frame.function = r.text();
            frame.functionOffset = r.number();
            frame.signalTrampoline = r.number() != 0;
            frame.sourceFile = r.text();
            frame.sourceLine = static_cast<unsigned>(r.number());
        }
    }
    report.modules.resize(r.count());
    for (ModuleSymbols& module : report.modules) {
        module.path = r.text();
        module.buildId = r.text();
        const std::uint64_t symbols = r.number();
        // Any value above SymbolLookup::Unused cannot be a valid enumerator and is rejected.
        if (symbols > static_cast<std::uint64_t>(SymbolLookup::Unused))
            failed("the stack walk sent a damaged report");
        module.symbols = static_cast<SymbolLookup>(symbols);
    }
    report.dumpTruncated = r.number() != 0;
    report.signature = r.text();
    // Leftover bytes mean the two sides disagree about the layout.
    if (!r.done())
        failed("the stack walk sent a damaged report");
    return report;
}

// Retries when interrupted and stops silently on any other error or a zero-byte write. A shortened
// message then fails to decode in the parent.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The size of this process's address space now, from /proc/self/statm (in pages).
std::uint64_t addressSpaceNow() {
    // The first field of statm is the total program size in pages. For example, 25000 pages × 4096
    // bytes is 102400000 bytes. An unreadable file gives 0.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void setLimit(int resource, std::uint64_t soft, std::uint64_t hard) {
    const rlimit limit{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
    ::setrlimit(resource, &limit);
}

// The child: bounds itself, works, sends one message and ends without running the caller's exit
// handlers or flushing its stdio buffers (they belong to the parent).
[[noreturn]] void child(int out, pid_t parent, const ReaderLimits& limits,
                        std::uint64_t addressSpace, const std::function<std::string()>& work) {
    // A child of a child (work that runs a bounded walk itself) must not outlive the one that
    // waits for it when that one is killed at its own bound.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(1);
    // The caller's handlers (a crash reporter's, a sanitizer's) are not the walk's: a fault or
    // the CPU limit ends the child with its signal, which the parent reports.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGXCPU})
        std::signal(signal, SIG_DFL);
    setLimit(RLIMIT_CORE, 0, 0);  // a crashing walk is reported, not dumped
    // The hard limit is one second above the soft one, so SIGXCPU comes first and SIGKILL follows.
    setLimit(RLIMIT_CPU, limits.walkCpuSeconds, limits.walkCpuSeconds + 1);
    setLimit(RLIMIT_AS, addressSpace, addressSpace);
    // Static and one byte long, so the out-of-memory path needs no allocation.
    static const char kOutOfMemory = static_cast<char>(Outcome::OutOfMemory);
    try {
        // The outcome byte followed by the work's own bytes.
        const std::string message = static_cast<char>(Outcome::Report) + work();
        writeAll(out, message);
    } catch (const StackError& e) {
        Writer w;
        w.number(static_cast<std::uint64_t>(e.code()));
        w.text(e.what());
        writeAll(out, static_cast<char>(Outcome::Error) + w.take());
    } catch (const std::bad_alloc&) {
        writeAll(out, std::string_view(&kOutOfMemory, 1));
    } catch (const std::exception& e) {
        Writer w;
        w.text(e.what());
        writeAll(out, static_cast<char>(Outcome::Failed) + w.take());
    }
    ::_exit(0);
}

// For example, 12 s and 345678901 ns give 12345 ms.
std::int64_t monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

enum class Ending { Closed, TooLarge, Deadline, Broken };

// Reads the child's message until it closes its end, the message grows past its bound, the
// deadline passes or the pipe cannot be read.
Ending readMessage(int in, std::int64_t deadlineMs, std::string& message) {
    char block[65536];
    for (;;) {
        const std::int64_t left = deadlineMs - monotonicMs();
        if (left <= 0)
            return Ending::Deadline;
        pollfd p{in, POLLIN, 0};
        // Each wait lasts at most 60 s, which keeps the timeout within int; the loop then rechecks
        // the deadline. With 150000 ms left, the wait is 60000.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 60000)));
        if (ready < 0 && errno != EINTR)
            return Ending::Broken;
        // A timeout, or an interrupted poll, just goes round again, and the deadline check ends
        // the loop.
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Ending::Broken;
        // End of file arrives only once every write end is closed; the parent closed its own, so
        // this means the child is gone or closed it.
        if (n == 0)
            return Ending::Closed;
        message.append(block, static_cast<std::size_t>(n));
        if (message.size() > kMaxMessageBytes)
            return Ending::TooLarge;
    }
}

struct Ended {
    int status = 0;
    std::uint64_t cpuSeconds = 0;  // user and system time, whole seconds
};

Ended reap(pid_t pid) {
    Ended ended;
    rusage usage{};
    while (::wait4(pid, &ended.status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Whole seconds, truncated per part. For example, 2.9 s of user time and 0.5 s of system time
    // give 2 + 0 = 2.
    ended.cpuSeconds = static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
    return ended;
}

std::string signalName(int number) {
    // glibc's abbreviation without the prefix, so "SEGV" becomes "SIGSEGV"; an unknown number
    // gives "signal 99".
    const char* abbrev = sigabbrev_np(number);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(number);
}

std::string mebibytes(std::uint64_t bytes) {
    // Truncates, so 1.5 MiB reads "1 MiB".
    return std::to_string(bytes >> 20) + " MiB";
}

std::string fromMessage(const std::string& task, const std::string& message,
                        const ReaderLimits& limits) {
    if (message.empty())
        failed(task + " ended without a result");
    // The first byte picks the outcome, and the rest is its payload.
    const std::string_view body = std::string_view(message).substr(1);
    switch (static_cast<Outcome>(message.front())) {
    case Outcome::Report:
        return std::string(body);
    case Outcome::Error: {
        Reader r(body, TaskDamaged{task});
        const std::uint64_t code = r.number();
        const std::string text = r.text();
        // Codes beyond the last known StackErrorCode are treated as damage rather than cast.
        if (code > static_cast<std::uint64_t>(kLastStackErrorCode))
            failed(task + " sent a damaged report");
        throw StackError(static_cast<StackErrorCode>(code), text);
    }
    case Outcome::OutOfMemory:
        // Reports the configured walk memory, not the whole address-space bound given to the
        // child.
        exhausted(task + " needs more than " + mebibytes(limits.walkMemoryBytes) +
                  " of memory");
    case Outcome::Failed:
        failed(task + " failed: " + Reader(body, TaskDamaged{task}).text());
    }
    // Reached for an outcome byte that matches none of the cases.
    failed(task + " sent a damaged report");
}

}  // namespace

std::string runBoundedTask(const std::string& task, const ReaderLimits& limits,
                           std::uint64_t mappedBytes, const std::function<std::string()>& work) {
    int ends[2];
    // O_CLOEXEC keeps programs exec'd elsewhere from holding the pipe ends, which would delay end
    // of file.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        failed("cannot start " + task + ": " + std::strerror(errno));
    UniqueFd in(ends[0]);
    UniqueFd out(ends[1]);
    // The bound is on growth: the child starts as a copy of the caller, whatever its size.
    const std::uint64_t addressSpace = addressSpaceNow() + mappedBytes + limits.walkMemoryBytes;
    // The address-space bound is, for example, 200 MiB now + 50 MiB mapped + 512 MiB of walk
    // memory = 762 MiB.
    const std::int64_t deadline =
        monotonicMs() + static_cast<std::int64_t>(limits.walkWallSeconds) * 1000;
    // Taken before fork so the child can tell whether its parent has already changed.
    const pid_t self = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        failed("cannot start " + task + ": " + std::strerror(errno));
    if (pid == 0) {
        // The child drops the read end and never returns from child().
        in.reset();
        child(out.get(), self, limits, addressSpace, work);
    }
    // The parent must drop its write end, or read would never see end of file after the child
    // exits.
    out.reset();
    std::string message;
    const Ending ending = readMessage(in.get(), deadline, message);
    // Saved before kill and wait4 can overwrite errno.
    const int readError = errno;
    // Past the deadline, or when its result cannot be taken, the child must not outlive the call.
    if (ending != Ending::Closed)
        ::kill(pid, SIGKILL);
    // The child is reaped on every path, including after a kill.
    const Ended ended = reap(pid);
    const int status = ended.status;
    // The ending is checked before the status, so a deadline kill is reported as exhaustion, not
    // as SIGKILL.
    switch (ending) {
    case Ending::Deadline:
        exhausted(task + " did not end within " + std::to_string(limits.walkWallSeconds) +
                  " s");
    case Ending::TooLarge:
        failed(task + " sent more than " + mebibytes(kMaxMessageBytes));
    case Ending::Broken:
        failed("cannot read the result of " + task + ": " + std::strerror(readError));
    case Ending::Closed:
        break;
    }
    if (WIFSIGNALED(status)) {
        // The soft CPU limit sends SIGXCPU, the hard one (a second later) SIGKILL.
        const int signal = WTERMSIG(status);
        // SIGKILL counts as CPU exhaustion only when the measured time reached the limit. With a
        // 10 s limit, a kill at the 11 s hard limit gives cpuSeconds 11 ≥ 10; a SIGKILL from
        // elsewhere with less time is reported as a signal.
        if (signal == SIGXCPU || (signal == SIGKILL && ended.cpuSeconds >= limits.walkCpuSeconds))
            exhausted(task + " took more than " + std::to_string(limits.walkCpuSeconds) +
                      " s of CPU time");
        failed(task + " ended with " + signalName(signal));
    }
    // A nonzero exit includes the child's _exit(1) when its parent had already changed before the
    // death signal was set.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failed(task + " ended without a result (exit status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    return fromMessage(task, message, limits);
}

StackReport runBoundedWalk(const ReaderLimits& limits, std::uint64_t mappedBytes,
                           const std::function<StackReport()>& walk) {
    // The walk runs only in the child; the parent receives the encoded report and decodes it.
    return decode(runBoundedTask(kWalk, limits, mappedBytes, [&] { return encode(walk()); }));
}

}  // namespace ostrel::verify
