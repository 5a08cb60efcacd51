// ostrel-crashme MODE: a component that crashes on purpose, for tests and demos of the crash
// hook. The faulting functions are kept out of line under names that say what they do, so a
// backtrace of the dump shows them.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crash/hook/ostrel_crash.h"
#include "platform/system/command_line.h"

namespace {

#define CRASHME_FRAME __attribute__((noinline, noclone))

volatile int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;

CRASHME_FRAME void crashme_write_through_null_pointer() {
    *g_nowhere = 42;
}

CRASHME_FRAME void crashme_call_abort() {
    std::abort();
}

CRASHME_FRAME int crashme_divide_by_zero() {
    volatile int one = 1;  // a constant dividend lets the compiler avoid the division
    return one / g_zero;
}

// Each frame keeps a buffer alive across the call, so the recursion cannot become a loop. The
// depth limit is never reached (it only keeps the compiler from calling this a mistake).
CRASHME_FRAME int crashme_recurse_forever(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == -1)
        return 0;
    return crashme_recurse_forever(depth + 1) + frame[0];
}

// Moves the stack pointer into the middle of a large written mapping and faults there, as a
// program whose stack pointer went wild (or that runs stacks of its own in heap memory) does.
CRASHME_FRAME void crashme_fault_on_foreign_stack() {
    constexpr std::size_t kBytes = 64 << 20;
    void* mapped =
        mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        std::abort();
    auto* area = static_cast<char*>(mapped);
    std::memset(area, 0x5a, kBytes);
    char* middle = area + kBytes / 2;
    asm volatile("mov %0, %%rsp\n\tmovl $42, 0" : : "r"(middle) : "memory");
}

// Four threads run; the last to start faults while the others wait.
int crashInOneOfFourThreads() {
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&started, i] {
            ++started;
            if (i == 3) {
                while (started.load() < 4)
                    std::this_thread::yield();
                crashme_write_through_null_pointer();
            }
            for (;;)
                pause();
        });
    }
    for (std::thread& t : threads)
        t.join();
    return 0;
}

// Two threads fault at the same moment; one of them reports, the process dies once.
int crashInTwoThreadsAtOnce() {
    pthread_barrier_t barrier;
    pthread_barrier_init(&barrier, nullptr, 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&barrier] {
            pthread_barrier_wait(&barrier);
            crashme_write_through_null_pointer();
        });
    }
    for (std::thread& t : threads)
        t.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode;
    const auto line = ostrel::sys::makeCommandLine(
        "ostrel-crashme", "Crash on purpose, for tests and demos of the crash hook.");
    ostrel::sys::setUsage(
        *line,
        "usage: ostrel-crashme segv|abort|fpe|stack-overflow|thread-segv|double|foreign-stack\n");
    line->add_option("MODE", mode,
                     "How to crash: a write through a null pointer, abort(), a division by zero, "
                     "endless recursion, a fault in one of four threads, faults in two threads "
                     "at once, or a fault on a stack in heap memory")
        ->required()
        ->check(CLI::IsMember({"segv", "abort", "fpe", "stack-overflow", "thread-segv", "double",
                               "foreign-stack"}));
    if (const auto code = ostrel::sys::parseCommandLine(*line, argc, argv, 2))
        return *code;
    ostrel_crash_set_component("ostrel-crashme");
    if (mode == "segv")
        crashme_write_through_null_pointer();
    else if (mode == "abort")
        crashme_call_abort();
    else if (mode == "fpe")
        return crashme_divide_by_zero();
    else if (mode == "stack-overflow")
        return crashme_recurse_forever(0);
    else if (mode == "thread-segv")
        return crashInOneOfFourThreads();
    else if (mode == "double")
        return crashInTwoThreadsAtOnce();
    else if (mode == "foreign-stack")
        crashme_fault_on_foreign_stack();
    return 0;
}
