/* A process that crashes where the stack tests expect it: every function stays a real frame
 * (not inlined, not a tail call), and a second thread idles so the dump holds two stacks.
 *   stack_sample segv|fpe [MIB]   MIB: touch that much heap first, for a large dump */
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

volatile int sink;

__attribute__((noinline)) static void crash_segv(int* target) {
    *target = 42;
    sink++;
}

__attribute__((noinline)) static void crash_fpe(int divisor) {
    sink = 100 / divisor;
    sink++;
}

__attribute__((noinline)) void level2(const char* mode) {
    if (strcmp(mode, "segv") == 0)
        crash_segv((int*)(long)sink);
    else if (strcmp(mode, "fpe") == 0)
        crash_fpe(sink);
    sink++;
}

__attribute__((noinline)) void level1(const char* mode) {
    level2(mode);
    sink++;
}

static atomic_int idling;

static void* idle(void* unused) {
    (void)unused;
    atomic_store(&idling, 1);
    for (;;)
        pause();
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    if (argc > 2) {
        const size_t bytes = (size_t)atol(argv[2]) << 20;
        char* ballast = malloc(bytes);
        for (size_t i = 0; ballast != NULL && i < bytes; i += 4096)
            ballast[i] = (char)i;
    }
    pthread_t thread;
    pthread_create(&thread, NULL, idle, NULL);
    /* The dump shows the second thread in its own function, not still starting. */
    while (!atomic_load(&idling))
        sched_yield();
    level1(argv[1]);
    return 0;
}
