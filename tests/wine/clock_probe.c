/* Preloaded into the program by the end-to-end tests: the wall clock and the
   monotonic clock stand still at QUANDOR_CLOCK_MS, so the random seed is
   fixed and the first frame stays on the screen (the next one waits for the
   clock). Other clocks run as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

typedef int (*clock_fn)(clockid_t, struct timespec*);

int clock_gettime(clockid_t id, struct timespec* ts)
{
    static clock_fn real;
    if (id == CLOCK_REALTIME || id == CLOCK_MONOTONIC) {
        const char* value = getenv("QUANDOR_CLOCK_MS");
        unsigned long long ms = value ? strtoull(value, NULL, 10) : 1000000ull;
        ts->tv_sec = (time_t)(ms / 1000);
        ts->tv_nsec = (long)(ms % 1000) * 1000000L;
        return 0;
    }
    if (!real)
        real = (clock_fn)dlsym(RTLD_NEXT, "clock_gettime");
    return real(id, ts);
}
