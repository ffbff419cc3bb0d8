/* Preloaded into the program by the end-to-end tests: logs the time of every
   buffer swap (microseconds, monotonic clock) to the file named by
   QUANDOR_SWAP_LOG, then swaps as usual. At exit it writes to the file named
   by QUANDOR_EXIT_HEAP_LOG the bytes the C heap has handed out and not taken
   back (all arenas and the mapped blocks): what the program and its
   libraries leaked, whatever the allocator kept resident. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*swap_fn)(void*);

static FILE* open_log(const char* variable)
{
    const char* name = getenv(variable);
    return name ? fopen(name, "w") : NULL;
}

void SDL_GL_SwapWindow(void* window)
{
    static swap_fn real;
    static FILE* log;
    static int opened;
    if (!real)
        real = (swap_fn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    if (!opened) {
        opened = 1;
        log = open_log("QUANDOR_SWAP_LOG");
    }
    if (log) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        fprintf(log, "%lld\n", (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000);
        fflush(log);
    }
    real(window);
}

/* Loaded first, so it runs late at exit: after the program's exit handlers
   and after the clean-up of the libraries loaded after it. */
__attribute__((destructor)) static void log_heap_at_exit(void)
{
    FILE* heap = open_log("QUANDOR_EXIT_HEAP_LOG");
    if (heap) {
        struct mallinfo2 m = mallinfo2();
        fprintf(heap, "%zu\n", m.uordblks + m.hblkhd);
        fclose(heap);
    }
}
