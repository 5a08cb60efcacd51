/* The in-process half of crash capture. Everything the signal handler needs (the handler
 * program's path, the environment it runs with, the argument vector) is prepared when the
 * library is loaded; the handler itself only formats numbers into static buffers and calls
 * async-signal-safe system calls: no allocation, no locks, no stdio. */
#define _GNU_SOURCE
#include "crash/hook/ostrel_crash.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "crash/hook/handler_channel.h"

#define OSTREL_EXPORT __attribute__((visibility("default")))

enum {
    kComponentBytes = 64,
    kNumberBytes = 24,
    kArgumentSlots = 16,
    kPollMilliseconds = 2,
    kFatalSignalCount = 7,
};

static const int kFatalSignals[kFatalSignalCount] = {SIGSEGV, SIGBUS,  SIGILL, SIGFPE,
                                                     SIGABRT, SIGSYS, SIGTRAP};
static const char kInstalledHandler[] = "/usr/libexec/ostrel/ostrel-crash-handler";
static const char kHandlerName[] = "ostrel-crash-handler";

static int g_installed;
static char g_handler_path[PATH_MAX];
static char** g_handler_env;
static char g_component[kComponentBytes];
/* How long the process waits for the handler to attach (and the handler may hold it). */
static unsigned g_wait_seconds = OSTREL_CRASH_WAIT_SECONDS;
/* The actions the program (or a runtime it loaded) had before the hook: the signal goes on to
 * them once the crash is captured. */
static struct sigaction g_earlier[kFatalSignalCount];
/* The thread that reports the crash: 0 until a thread claims it. */
static int g_reporting_tid;
/* Set once the capture is over and the earlier actions are back in place. */
static int g_reported;
/* Frees a thread's alternate stack when the thread ends. */
static pthread_key_t g_altstack_key;
static int g_altstack_key_ready;
static pthread_once_t g_altstack_key_once = PTHREAD_ONCE_INIT;

static char g_pid_text[kNumberBytes];
static char g_tid_text[kNumberBytes];
static char g_signal_text[kNumberBytes];
static char g_channel_text[kNumberBytes];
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

static int current_tid(void) {
    return (int)syscall(SYS_gettid);
}

static long elapsed_ns(const struct timespec* since) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since->tv_sec) * 1000000000L + (now.tv_nsec - since->tv_nsec);
}

static long seconds_ns(unsigned seconds) {
    return (long)seconds * 1000000000L;
}

static void nap(void) {
    struct timespec pause = {0, kPollMilliseconds * 1000L * 1000L};
    nanosleep(&pause, NULL);
}

static const struct sigaction* earlier_action(int sig) {
    for (int i = 0; i < kFatalSignalCount; ++i) {
        if (kFatalSignals[i] == sig)
            return &g_earlier[i];
    }
    return NULL;
}

static int has_handler(const struct sigaction* action) {
    return action != NULL && action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN;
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

/* A program that ignores a signal keeps ignoring it when another process (or it itself) sends
 * one: that is no crash. Faults the kernel raises cannot be ignored, and abort() ends the process
 * whatever the action, so those are still reported. */
static int ignored_by_program(int sig, const siginfo_t* info) {
    const struct sigaction* earlier = earlier_action(sig);
    return earlier != NULL && earlier->sa_handler == SIG_IGN && info != NULL &&
           info->si_code <= 0 && sig != SIGABRT;
}

static void restore_earlier_actions(void) {
    for (int i = 0; i < kFatalSignalCount; ++i)
        sigaction(kFatalSignals[i], &g_earlier[i], NULL);
}

/* Hands the signal to the action the program had before the hook, as the kernel would have
 * delivered it: that handler's mask and flags, its siginfo and context. When it returns, so do
 * we: a fault it repaired is retried, one it did not repair arrives at it again directly. With
 * no earlier handler the process ends with the signal's default action. */
static void pass_on(int sig, siginfo_t* info, void* context) {
    const struct sigaction* earlier = earlier_action(sig);
    if (!has_handler(earlier))
        die_with(sig);
    sigset_t mask = earlier->sa_mask;
    if (!(earlier->sa_flags & SA_NODEFER))
        sigaddset(&mask, sig);
    sigprocmask(SIG_BLOCK, &mask, NULL);
    if (earlier->sa_flags & SA_NODEFER) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigprocmask(SIG_UNBLOCK, &only, NULL);
    }
    if (earlier->sa_flags & SA_RESETHAND) {
        struct sigaction dfl;
        memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigaction(sig, &dfl, NULL);
    }
    if (earlier->sa_flags & SA_SIGINFO)
        earlier->sa_sigaction(sig, info, context);
    else
        earlier->sa_handler(sig);
}

static void fill_arguments(int sig, int tid, int channel) {
    int n = 0;
    format_decimal(g_pid_text, (unsigned long)getpid());
    format_decimal(g_tid_text, (unsigned long)tid);
    format_decimal(g_signal_text, (unsigned long)sig);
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
    if (channel >= 0) {
        format_decimal(g_channel_text, (unsigned long)channel);
        g_argv[n++] = (char*)"--channel";
        g_argv[n++] = g_channel_text;
    }
    g_argv[n] = NULL;
}

/* Reads what the handler said so far without blocking. Returns 1 once it has attached, 0 when
 * nothing new came, -1 when it closed its end (it is ending). */
static int heard_attach(int channel) {
    char said[16];
    int attached = 0;
    for (;;) {
        ssize_t n = recv(channel, said, sizeof said, MSG_DONTWAIT);
        if (n == 0)
            return attached ? 1 : -1;
        if (n < 0)
            return attached;
        for (ssize_t i = 0; i < n; ++i) {
            if (said[i] == OSTREL_CRASH_ATTACHED || said[i] == OSTREL_CRASH_RELEASED)
                attached = 1;
        }
    }
}

/* Waits for the handler program to end. One that has not attached within the wait is hung and
 * is ended. One that has attached is never ended: it held this process still (the clock kept
 * running meanwhile) and now records the report; the process waits a while more for it and
 * then goes on, leaving it to finish on its own. */
static void await_handler(pid_t handler, int channel) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int attached = 0;
    for (;;) {
        int status;
        pid_t done = waitpid(handler, &status, WNOHANG);
        if (done == handler || (done < 0 && errno != EINTR))
            return;
        if (channel >= 0 && !attached) {
            const int heard = heard_attach(channel);
            if (heard != 0) {
                close(channel);
                channel = -1;
            }
            if (heard > 0) {
                attached = 1;
                clock_gettime(CLOCK_MONOTONIC, &start);
            }
        }
        /* The wait for the rest of the report is never shortened: nothing is ended after it. */
        const unsigned limit = attached ? OSTREL_CRASH_WAIT_SECONDS : g_wait_seconds;
        if (elapsed_ns(&start) >= seconds_ns(limit)) {
            if (!attached) {
                kill(handler, SIGKILL);
                waitpid(handler, &status, 0);
            }
            break;
        }
        if (channel >= 0) {
            struct pollfd ready = {channel, POLLIN, 0};
            poll(&ready, 1, kPollMilliseconds);
        } else {
            nap();
        }
    }
    if (channel >= 0)
        close(channel);
}

static void run_handler(int sig, siginfo_t* info, void* context, int tid) {
    /* Without a channel (no descriptors left) the handler still runs, on the old terms. */
    int channel[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) == 0) {
        struct ostrel_crash_request request;
        memset(&request, 0, sizeof request);
        request.magic = OSTREL_CRASH_REQUEST_MAGIC;
        request.hold_seconds = g_wait_seconds;
        request.siginfo_address = (uint64_t)(uintptr_t)info;
        request.context_address = (uint64_t)(uintptr_t)context;
        send(channel[0], &request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    fill_arguments(sig, tid, channel[1]);
    pid_t handler = vfork();
    if (handler == 0) {
        /* Only the handler's end stays open across execve; the child has its own table. */
        if (channel[1] >= 0)
            fcntl(channel[1], F_SETFD, 0);
        execve(g_handler_path, g_argv, g_handler_env);
        _exit(127);
    }
    if (channel[1] >= 0)
        close(channel[1]);
    if (handler < 0) {
        if (channel[0] >= 0)
            close(channel[0]);
        return;
    }
    /* Where Yama restricts ptrace to ancestors, allow the handler (our child) to attach. The
     * handler retries its attach briefly, so the order of the two does not matter. */
    prctl(PR_SET_PTRACER, (unsigned long)handler, 0, 0, 0);
    await_handler(handler, channel[0]);
}

static void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    if (ignored_by_program(sig, info))
        return;
    const int self = current_tid();
    int expected = 0;
    if (__atomic_compare_exchange_n(&g_reporting_tid, &expected, self, 0, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST)) {
        run_handler(sig, info, context, self);
        restore_earlier_actions();
        __atomic_store_n(&g_reported, 1, __ATOMIC_SEQ_CST);
        pass_on(sig, info, context);
        return;
    }
    if (expected == self && !__atomic_load_n(&g_reported, __ATOMIC_SEQ_CST))
        die_with(sig); /* a fault inside the hook itself */
    /* Another thread reports. Wait until it is done (it waits at most three times the wait:
     * attaching, holding, recording), then hand this signal on too. */
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!__atomic_load_n(&g_reported, __ATOMIC_SEQ_CST)) {
        if (elapsed_ns(&start) >= seconds_ns(3 * OSTREL_CRASH_WAIT_SECONDS + 5))
            die_with(sig);
        nap();
    }
    pass_on(sig, info, context);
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

/* $OSTREL_CRASH_WAIT_SECONDS may shorten the wait (tests do, to stand for a slow disk without
 * waiting a minute); it can never lengthen it. */
static void read_wait_setting(void) {
    const char* text = secure_getenv("OSTREL_CRASH_WAIT_SECONDS");
    if (text == NULL || text[0] == '\0')
        return;
    char* end = NULL;
    errno = 0;
    const unsigned long seconds = strtoul(text, &end, 10);
    if (errno == 0 && *end == '\0' && seconds >= 1 && seconds < g_wait_seconds)
        g_wait_seconds = (unsigned)seconds;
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
    for (int i = 0; i < kFatalSignalCount; ++i) {
        if (sigaction(kFatalSignals[i], &action, &g_earlier[i]) != 0)
            return -1;
    }
    return 0;
}

/* ---- alternate signal stacks ------------------------------------------------------------- */

static size_t page_bytes(void) {
    return (size_t)sysconf(_SC_PAGESIZE);
}

static size_t altstack_bytes(void) {
    long minimum = sysconf(_SC_MINSIGSTKSZ);
    size_t size = 64 * 1024;
    if (minimum > 0 && (size_t)minimum * 4 > size)
        size = (size_t)minimum * 4;
    return size;
}

/* Thread exit: the stack this library gave the thread goes back, so programs that start and
 * end threads by the thousand do not pile up mappings. */
static void free_altstack(void* area) {
    char* usable = (char*)area + page_bytes();
    stack_t current;
    if (sigaltstack(NULL, &current) != 0 || (current.ss_flags & SS_ONSTACK))
        return;
    if (!(current.ss_flags & SS_DISABLE) && current.ss_sp == usable) {
        stack_t off;
        memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, NULL) != 0)
            return;
    }
    munmap(area, altstack_bytes() + page_bytes());
}

static void create_altstack_key(void) {
    g_altstack_key_ready = pthread_key_create(&g_altstack_key, free_altstack) == 0;
}

__attribute__((constructor)) static void ostrel_crash_install(void) {
    const char* disable = getenv("OSTREL_CRASH_DISABLE");
    if (g_installed || (disable != NULL && strcmp(disable, "1") == 0))
        return;
    resolve_handler_path();
    read_wait_setting();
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
    const size_t size = altstack_bytes();
    const size_t page = page_bytes();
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
    pthread_once(&g_altstack_key_once, create_altstack_key);
    if (g_altstack_key_ready)
        pthread_setspecific(g_altstack_key, area);
    return 0;
}
