/* Preloaded into the program by bench/measure_smooth.sh: for every presented
   frame, one line in the file named by QUANDOR_PICTURE_LOG with the time
   (microseconds, CLOCK_REALTIME, so that a script's date can be set beside
   it) at which the frame's first clear was sent, the time of its swap, and a
   hash of every eighth row of the picture read back just before the swap, so
   that a repeated picture shows as a repeated hash. */
#define _GNU_SOURCE
#include <GL/gl.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*swap_fn)(void*);
typedef void (*clear_fn)(GLbitfield);
typedef void (*read_fn)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
typedef void (*viewport_fn)(GLenum, GLint*);

static long long now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

static long long frame_start = 0;

void glClear(GLbitfield mask)
{
    static clear_fn real;
    if (!real)
        real = (clear_fn)dlsym(RTLD_NEXT, "glClear");
    if (!frame_start)
        frame_start = now_us();
    real(mask);
}

void SDL_GL_SwapWindow(void* window)
{
    static swap_fn real;
    static read_fn read;
    static viewport_fn get;
    static FILE* log;
    static int opened;
    static unsigned char* row;
    static int row_size;
    if (!real) {
        real = (swap_fn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        read = (read_fn)dlsym(RTLD_DEFAULT, "glReadPixels");
        get = (viewport_fn)dlsym(RTLD_DEFAULT, "glGetIntegerv");
    }
    if (!opened) {
        opened = 1;
        const char* name = getenv("QUANDOR_PICTURE_LOG");
        log = name ? fopen(name, "w") : NULL;
    }
    if (log && read && get) {
        GLint vp[4] = {0, 0, 0, 0};
        get(GL_VIEWPORT, vp);
        if (vp[2] * 4 > row_size) {
            row_size = vp[2] * 4;
            row = realloc(row, (size_t)row_size);
        }
        uint64_t h = 1469598103934665603ULL;
        for (int y = 0; row && y < vp[3]; y += 8) {
            read(0, y, vp[2], 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
            for (int i = 0; i < vp[2] * 4; ++i)
                h = (h ^ row[i]) * 1099511628211ULL;
        }
        fprintf(log, "%lld %lld %016llx\n", frame_start, now_us(), (unsigned long long)h);
        fflush(log);
    }
    frame_start = 0;
    real(window);
}
