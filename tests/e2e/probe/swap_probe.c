/* Preloaded into the program by the end-to-end tests: logs the time of every
   buffer swap (microseconds, monotonic clock) to the file named by
   QUANDOR_SWAP_LOG, then swaps as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*swap_fn)(void*);

void SDL_GL_SwapWindow(void* window)
{
    static swap_fn real;
    static FILE* log;
    if (!real)
        real = (swap_fn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    if (!log) {
        const char* name = getenv("QUANDOR_SWAP_LOG");
        if (name)
            log = fopen(name, "w");
    }
    if (log) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        fprintf(log, "%lld\n", (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000);
        fflush(log);
    }
    real(window);
}
