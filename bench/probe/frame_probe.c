/* Preloaded into the program by bench/measure_critical_path.sh: for every
   presented frame, one line in the file named by QUANDOR_FRAME_LOG with the
   times (ms, monotonic clock) at which the frame's clear was sent, its first
   glFinish began and returned, and its swap began and returned, then the
   processor time (ms) of the main thread and of all other threads of the
   program (llvmpipe's raster threads) and the time they waited for a
   processor, read from /proc/self/task at the swap. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Run and wait times (ns in schedstat) of the main thread and the others. */
static void thread_times(double out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return;
    const int self = getpid();
    struct dirent* e;
    while ((e = readdir(d))) {
        if (e->d_name[0] == '.')
            continue;
        char path[300];
        snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", e->d_name);
        FILE* f = fopen(path, "r");
        if (!f)
            continue;
        unsigned long long run = 0, wait = 0;
        if (fscanf(f, "%llu %llu", &run, &wait) == 2) {
            const int k = atoi(e->d_name) == self ? 0 : 2;
            out[k] += run / 1e6;
            out[k + 1] += wait / 1e6;
        }
        fclose(f);
    }
    closedir(d);
}

static double cleared, finish_begun, finish_ended;
static int finishes;

void glClear(unsigned mask)
{
    static void (*real)(unsigned);
    if (!real)
        real = (void (*)(unsigned))dlsym(RTLD_NEXT, "glClear");
    cleared = now_ms();
    finishes = 0;
    real(mask);
}

void glFinish(void)
{
    static void (*real)(void);
    if (!real)
        real = (void (*)(void))dlsym(RTLD_NEXT, "glFinish");
    const double begun = now_ms();
    real();
    if (finishes++ == 0) {
        finish_begun = begun;
        finish_ended = now_ms();
    }
}

void SDL_GL_SwapWindow(void* window)
{
    static void (*real)(void*);
    static FILE* log;
    static int opened;
    if (!real)
        real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    if (!opened) {
        opened = 1;
        const char* name = getenv("QUANDOR_FRAME_LOG");
        log = name ? fopen(name, "w") : NULL;
    }
    const double begun = now_ms();
    real(window);
    const double ended = now_ms();
    if (log) {
        double t[4];
        thread_times(t);
        fprintf(log, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", cleared, finish_begun, finish_ended,
                begun, ended, t[0], t[1], t[2], t[3]);
        fflush(log);
    }
}
