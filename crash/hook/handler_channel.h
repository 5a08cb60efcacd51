/* What the crash hook and ostrel-crash-handler say to each other. The hook creates a connected
 * socket pair before it starts the handler and passes one end as `--channel FD`:
 *
 *   hook -> handler   one struct ostrel_crash_request, written before the hook starts waiting
 *   handler -> hook   OSTREL_CRASH_ATTACHED once every thread is stopped, then
 *                     OSTREL_CRASH_RELEASED once the memory is copied and the process may go on
 *
 * The addresses travel here rather than on the command line, which every local user can read in
 * /proc/PID/cmdline: they would tell where the crashed process keeps its stacks. C, so the hook
 * can include it. */
#ifndef OSTREL_CRASH_HANDLER_CHANNEL_H
#define OSTREL_CRASH_HANDLER_CHANNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OSTREL_CRASH_REQUEST_MAGIC = 0x4f435251, /* "OCRQ" */
    /* How long the crashed process waits for the handler to attach, and how long the handler
     * may then hold it still; the hook tells the handler the value it uses. */
    OSTREL_CRASH_WAIT_SECONDS = 60,
    OSTREL_CRASH_ATTACHED = 'A',
    OSTREL_CRASH_RELEASED = 'R',
};

struct ostrel_crash_request {
    uint32_t magic;
    uint32_t hold_seconds;
    /* Where the hook's signal handler left the crash in the crashed thread's signal frame. */
    uint64_t siginfo_address;
    uint64_t context_address;
};

#ifdef __cplusplus
}
#endif

#endif
