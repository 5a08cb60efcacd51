/* The in-process half of crash capture. Everything the signal handler needs (the handler
 * program's path, the environment it runs with, the argument vector) is prepared when the
 * library is loaded; the handler itself only formats numbers into static buffers and calls
 * async-signal-safe system calls: no allocation, no locks, no stdio. */
#define _GNU_SOURCE
#include "crash/hook/ostrel_crash.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define OSTREL_EXPORT __attribute__((visibility("default")))

enum {
    kComponentBytes = 64,
    kNumberBytes = 24,
    kArgumentSlots = 16,
    /* How long the crashed process waits for its dump before it ends anyway. */
    kHandlerWaitSeconds = 60,
    kPollNanoseconds = 2 * 1000 * 1000,
};

static const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
static const char kInstalledHandler[] = "/usr/libexec/ostrel/ostrel-crash-handler";
static const char kHandlerName[] = "ostrel-crash-handler";

static int g_installed;
static char g_handler_path[PATH_MAX];
static char** g_handler_env;
static char g_component[kComponentBytes];
/* The thread that reports the crash: 0 until a thread claims it. */
static int g_reporting_tid;

static char g_pid_text[kNumberBytes];
static char g_tid_text[kNumberBytes];
static char g_signal_text[kNumberBytes];
static char g_siginfo_text[kNumberBytes];
static char g_context_text[kNumberBytes];
static char* g_argv[kArgumentSlots];

/* ---- async-signal-safe helpers ----------------------------------------------------------- */

static void format_decimal(char* out, unsigned long value) {
    char digits[kNumberBytes];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < kNumberBytes - 1);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
}

static void format_hex_address(char* out, const void* address) {
    static const char kHex[] = "0123456789abcdef";
    unsigned long value = (unsigned long)address;
    char digits[kNumberBytes];
    int n = 0;
    do {
        digits[n++] = kHex[value & 0xf];
        value >>= 4;
    } while (value != 0 && n < kNumberBytes - 3);
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < n; ++i)
        out[2 + i] = digits[n - 1 - i];
    out[2 + n] = '\0';
}

static int current_tid(void) {
    return (int)syscall(SYS_gettid);
}

static long elapsed_ns(const struct timespec* since) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since->tv_sec) * 1000000000L + (now.tv_nsec - since->tv_nsec);
}

static void nap(void) {
    struct timespec pause = {0, kPollNanoseconds};
    nanosleep(&pause, NULL);
}

/* Restores the default action and delivers the signal again, so the process ends the way it
 * would have ended without the hook (and the kernel's own core dump rules still apply). */
static void die_with(int sig) {
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, NULL);
    syscall(SYS_tgkill, getpid(), current_tid(), sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, NULL);
    /* Not reached unless the signal was ignored by a tracer; end with the shell's code for it. */
    _exit(128 + sig);
}

static void fill_arguments(int sig, const siginfo_t* info, const void* context, int tid) {
    int n = 0;
    format_decimal(g_pid_text, (unsigned long)getpid());
    format_decimal(g_tid_text, (unsigned long)tid);
    format_decimal(g_signal_text, (unsigned long)sig);
    format_hex_address(g_siginfo_text, info);
    format_hex_address(g_context_text, context);
    g_argv[n++] = (char*)kHandlerName;
    g_argv[n++] = (char*)"--pid";
    g_argv[n++] = g_pid_text;
    g_argv[n++] = (char*)"--tid";
    g_argv[n++] = g_tid_text;
    g_argv[n++] = (char*)"--signal";
    g_argv[n++] = g_signal_text;
    if (g_component[0] != '\0') {
        g_argv[n++] = (char*)"--component";
        g_argv[n++] = g_component;
    }
    g_argv[n++] = (char*)"--siginfo";
    g_argv[n++] = g_siginfo_text;
    g_argv[n++] = (char*)"--context";
    g_argv[n++] = g_context_text;
    g_argv[n] = NULL;
}

/* Waits for the handler program to end, at most kHandlerWaitSeconds. */
static void await_handler(pid_t handler) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status;
        pid_t done = waitpid(handler, &status, WNOHANG);
        if (done == handler || (done < 0 && errno != EINTR))
            return;
        if (elapsed_ns(&start) >= kHandlerWaitSeconds * 1000000000L) {
            kill(handler, SIGKILL);
            waitpid(handler, &status, 0);
            return;
        }
        nap();
    }
}

static void run_handler(int sig, const siginfo_t* info, const void* context, int tid) {
    fill_arguments(sig, info, context, tid);
    pid_t handler = vfork();
    if (handler == 0) {
        execve(g_handler_path, g_argv, g_handler_env);
        _exit(127);
    }
    if (handler < 0)
        return;
    /* Where Yama restricts ptrace to ancestors, allow the handler (our child) to attach. The
     * handler retries its attach briefly, so the order of the two does not matter. */
    prctl(PR_SET_PTRACER, (unsigned long)handler, 0, 0, 0);
    await_handler(handler);
}

static void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    const int self = current_tid();
    int expected = 0;
    if (__atomic_compare_exchange_n(&g_reporting_tid, &expected, self, 0, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST)) {
        run_handler(sig, info, context, self);
        die_with(sig);
    }
    if (expected == self)
        die_with(sig); /* a fault inside the hook itself */
    /* Another thread reports; the process ends when it is done. Wait a little longer than it
     * waits for its handler, then end anyway. */
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (elapsed_ns(&start) < (kHandlerWaitSeconds + 5) * 1000000000L)
        nap();
    die_with(sig);
}

/* ---- load time ---------------------------------------------------------------------------- */

static int is_executable(const char* path) {
    return path[0] != '\0' && access(path, X_OK) == 0;
}

static void copy_path(char* out, const char* path) {
    size_t length = strlen(path);
    if (length >= PATH_MAX)
        length = PATH_MAX - 1;
    memcpy(out, path, length);
    out[length] = '\0';
}

/* The handler program: $OSTREL_CRASH_HANDLER, else beside this library's folder in ../bin (the
 * build tree), else the installed one. */
static void resolve_handler_path(void) {
    /* A process started with raised rights must not run a program its caller names. */
    const char* override = secure_getenv("OSTREL_CRASH_HANDLER");
    if (override != NULL && override[0] != '\0') {
        copy_path(g_handler_path, override);
        return;
    }
    Dl_info self;
    char library[PATH_MAX];
    if (dladdr((void*)&ostrel_crash_set_component, &self) != 0 && self.dli_fname != NULL &&
        realpath(self.dli_fname, library) != NULL) {
        char* slash = strrchr(library, '/');
        if (slash != NULL) {
            *slash = '\0';
            char candidate[PATH_MAX + 32];
            size_t length = strlen(library);
            if (length + sizeof "/../bin/" + sizeof kHandlerName < sizeof candidate) {
                memcpy(candidate, library, length);
                memcpy(candidate + length, "/../bin/", 8);
                memcpy(candidate + length + 8, kHandlerName, sizeof kHandlerName);
                if (is_executable(candidate)) {
                    copy_path(g_handler_path, candidate);
                    return;
                }
            }
        }
    }
    copy_path(g_handler_path, kInstalledHandler);
}

/* The environment the handler runs with: this process's environment as loaded, with the hook
 * disabled so that a preloaded hook stays inert in the handler and what it starts. */
static int snapshot_environment(void) {
    extern char** environ;
    static const char kDisable[] = "OSTREL_CRASH_DISABLE=";
    size_t count = 0;
    while (environ != NULL && environ[count] != NULL)
        ++count;
    char** copy = calloc(count + 2, sizeof *copy);
    if (copy == NULL)
        return -1;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        if (strncmp(environ[i], kDisable, sizeof kDisable - 1) == 0)
            continue;
        copy[n] = strdup(environ[i]);
        if (copy[n] == NULL)
            return -1;
        ++n;
    }
    copy[n++] = (char*)"OSTREL_CRASH_DISABLE=1";
    copy[n] = NULL;
    g_handler_env = copy;
    return 0;
}

static int install_handlers(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        if (sigaction(kFatalSignals[i], &action, NULL) != 0)
            return -1;
    }
    return 0;
}

__attribute__((constructor)) static void ostrel_crash_install(void) {
    const char* disable = getenv("OSTREL_CRASH_DISABLE");
    if (g_installed || (disable != NULL && strcmp(disable, "1") == 0))
        return;
    resolve_handler_path();
    if (snapshot_environment() != 0)
        return;
    ostrel_crash_thread_init();
    if (install_handlers() == 0)
        g_installed = 1;
}

OSTREL_EXPORT void ostrel_crash_set_component(const char* name) {
    size_t length = name != NULL ? strnlen(name, kComponentBytes - 1) : 0;
    if (length > 0)
        memcpy(g_component, name, length);
    g_component[length] = '\0';
}

OSTREL_EXPORT int ostrel_crash_thread_init(void) {
    stack_t current;
    if (sigaltstack(NULL, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return 0;
    long minimum = sysconf(_SC_MINSIGSTKSZ);
    size_t size = 64 * 1024;
    if (minimum > 0 && (size_t)minimum * 4 > size)
        size = (size_t)minimum * 4;
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    /* One guard page below the stack, so an overflow of the handler itself faults cleanly. */
    char* area = mmap(NULL, size + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (area == MAP_FAILED)
        return -1;
    mprotect(area, page, PROT_NONE);
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = area + page;
    stack.ss_size = size;
    if (sigaltstack(&stack, NULL) != 0) {
        munmap(area, size + page);
        return -1;
    }
    return 0;
}
