// The crash hook inside programs that handle signals themselves, and the stacks it gives threads.
// Every case runs in a child process that first sets up what the hook must find (the program's
// own action for SIGSEGV) and then loads the hook with dlopen, as a runtime loaded before it
// would. The handler program is a stand-in script that only leaves a mark, so a case can tell
// whether the crash was captured before its own handler ran.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// The page written through while it is closed: the fault, at a known address.
char* g_page = nullptr;
std::string g_mark;  // the file the stand-in handler creates
volatile sig_atomic_t g_repairs = 0;

bool captured() {
    return access(g_mark.c_str(), F_OK) == 0;
}

std::size_t pageSize() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void setAction(void (*handler)(int), void (*action)(int, siginfo_t*, void*), int flags) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    if (action != nullptr)
        sa.sa_sigaction = action;
    else
        sa.sa_handler = handler;
    sigaction(SIGSEGV, &sa, nullptr);
}

// The program's own handlers, as a runtime or a sanitizer would have them.
void exitWithOwnCode(int) {
    _exit(captured() ? 42 : 41);
}

void checkSiginfoAndExit(int sig, siginfo_t* info, void* context) {
    const bool whole = sig == SIGSEGV && info->si_signo == SIGSEGV &&
                       info->si_addr == g_page && context != nullptr;
    _exit(whole && captured() ? 43 : 44);
}

// A garbage collector's barrier: opens the page and lets the write go through.
void repairAndReturn(int, siginfo_t*, void*) {
    g_repairs = g_repairs + 1;
    mprotect(g_page, pageSize(), PROT_READ | PROT_WRITE);
}

enum class Arrival { Fault, SentByKill };

struct ChainCase {
    const char* name;
    std::function<void()> earlierAction;
    Arrival arrival;
    std::function<bool(int)> outcome;
};

// In the child: the program's action, the hook, then the signal. A process that goes on tells
// by its exit code whether the crash was captured (1x) or not (2x), and how often its handler
// repaired the fault (x).
[[noreturn]] void runInChild(const ChainCase& c) {
    g_page = static_cast<char*>(
        mmap(nullptr, pageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    c.earlierAction();
    if (g_page == MAP_FAILED || dlopen(OSTREL_CRASH_LIBRARY, RTLD_NOW) == nullptr)
        _exit(90);
    if (c.arrival == Arrival::Fault)
        *static_cast<volatile char*>(g_page) = 1;
    else
        kill(getpid(), SIGSEGV);
    _exit((captured() ? 10 : 20) + g_repairs);
}

class CrashHook : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/crash-hook-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        g_mark = (dir_ / "captured").string();
        const fs::path handler = dir_ / "handler";
        std::ofstream(handler) << "#!/bin/sh\n: >'" << g_mark << "'\n";
        fs::permissions(handler, fs::perms::owner_all);
        setenv("OSTREL_CRASH_HANDLER", handler.c_str(), 1);
        unsetenv("OSTREL_CRASH_DISABLE");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(CrashHook, HandsTheSignalOnToTheProgramsOwnAction) {
    using ::testing::ExitedWithCode;
    using ::testing::KilledBySignal;
    const ChainCase cases[] = {
        {"no earlier handler: the default action ends the process",
         [] { setAction(SIG_DFL, nullptr, 0); }, Arrival::Fault, KilledBySignal(SIGSEGV)},
        {"an earlier handler that exits with its own code, after the capture",
         [] { setAction(exitWithOwnCode, nullptr, 0); }, Arrival::Fault, ExitedWithCode(42)},
        {"an earlier SA_SIGINFO handler gets the signal's own siginfo and context",
         [] { setAction(nullptr, checkSiginfoAndExit, SA_SIGINFO); }, Arrival::Fault,
         ExitedWithCode(43)},
        {"an earlier handler that repairs the fault: the process goes on",
         [] { setAction(nullptr, repairAndReturn, SA_SIGINFO); }, Arrival::Fault,
         ExitedWithCode(11)},
        {"an earlier SIG_IGN cannot ignore a fault", [] { setAction(SIG_IGN, nullptr, 0); },
         Arrival::Fault, KilledBySignal(SIGSEGV)},
        {"an earlier SIG_IGN ignores the signal another process sends, with no report",
         [] { setAction(SIG_IGN, nullptr, 0); }, Arrival::SentByKill, ExitedWithCode(20)},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(g_mark);
        EXPECT_EXIT(runInChild(c), c.outcome, "");
    }
}

int (*g_threadInit)() = nullptr;

void* initAndEnd(void* failures) {
    if (g_threadInit() != 0)
        ++*static_cast<int*>(failures);
    return nullptr;
}

int mappingCount() {
    std::ifstream maps("/proc/self/maps");
    int lines = 0;
    for (std::string line; std::getline(maps, line);)
        ++lines;
    return lines;
}

[[noreturn]] void startAndEndThreads(const char* disable) {
    setenv("OSTREL_CRASH_DISABLE", disable, 1);
    void* hook = dlopen(OSTREL_CRASH_LIBRARY, RTLD_NOW);
    if (hook == nullptr)
        _exit(90);
    g_threadInit = reinterpret_cast<int (*)()>(dlsym(hook, "ostrel_crash_thread_init"));
    int failures = 0;
    auto oneThread = [&failures] {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, initAndEnd, &failures) == 0)
            pthread_join(thread, nullptr);
        else
            ++failures;
    };
    oneThread();  // the C library keeps an ended thread's stack for the next one: count after
    const int before = mappingCount();
    for (int i = 0; i < 1000; ++i)
        oneThread();
    const int grown = mappingCount() - before;
    if (failures != 0 || grown > 4) {
        std::fprintf(stderr, "failures %d, mappings grew by %d\n", failures, grown);
        _exit(1);
    }
    _exit(0);
}

// Components give their threads stacks whether the hook is switched on or not.
TEST_F(CrashHook, ThreadStacksGoAwayWithTheirThreads) {
    for (const char* disable : {"0", "1"}) {
        SCOPED_TRACE(std::string("OSTREL_CRASH_DISABLE=") + disable);
        EXPECT_EXIT(startAndEndThreads(disable), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
