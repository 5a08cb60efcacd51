/* The crash hook of OSTREL components. Loading libostrel-crash.so (by linking it, or with
 * LD_PRELOAD) is enough: it installs itself when the library is loaded, unless the environment
 * holds OSTREL_CRASH_DISABLE=1. When the process receives SIGSEGV, SIGBUS, SIGILL, SIGFPE,
 * SIGABRT, SIGSYS or SIGTRAP, the hook starts ostrel-crash-handler, which writes a dump, a module
 * map and a report, and then hands the signal to the action the program had before the hook was
 * loaded; with none, the process ends with its signal as if no hook were there. */
#ifndef OSTREL_CRASH_H
#define OSTREL_CRASH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Names the component in its crash reports (for example "homepane"); NULL or "" clears it.
 * Longer names are cut at 63 bytes. Call it at start-up, not while another thread may crash. */
void ostrel_crash_set_component(const char* name);

/* Gives the calling thread an alternate signal stack, so that a stack overflow on this thread is
 * caught too; it is freed when the thread ends. The main thread has one from the start. Returns
 * 0, or -1 when no stack could be set up (the thread's other crashes are still caught). */
int ostrel_crash_thread_init(void);

#ifdef __cplusplus
}
#endif

#endif
