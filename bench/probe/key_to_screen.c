/* Used by bench/measure_net_keys.sh: the delay from a key press to the first
   change on the screen. Waits until the whole screen has stayed the same for
   400 ms, presses the key through the X server's test extension, and prints
   the milliseconds until the screen differs; then releases it and goes
   again. Usage: key_to_screen COUNT KEYSYM (DISPLAY from the environment). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

/* From the test extension's library (its headers are not needed). */
extern int XTestFakeKeyEvent(Display*, unsigned int, int, unsigned long);

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static uint64_t screen_hash(Display* d, Window root, int w, int h)
{
    XImage* im = XGetImage(d, root, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    uint64_t x = 1469598103934665603ull;
    if (!im)
        return 0;
    const size_t n = (size_t)im->bytes_per_line * (size_t)im->height;
    for (size_t i = 0; i < n; ++i)
        x = (x ^ (unsigned char)im->data[i]) * 1099511628211ull;
    XDestroyImage(im);
    return x;
}

/* Returns 0 once the screen has held still for Ms, -1 after Timeout. */
static int wait_still(Display* d, Window root, int w, int h, double Ms, double Timeout)
{
    const double end = now_ms() + Timeout;
    uint64_t last = screen_hash(d, root, w, h);
    double since = now_ms();
    while (now_ms() < end) {
        usleep(5000);
        const uint64_t x = screen_hash(d, root, w, h);
        if (x != last) {
            last = x;
            since = now_ms();
        } else if (now_ms() - since >= Ms) {
            return 0;
        }
    }
    return -1;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: key_to_screen COUNT KEYSYM\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "key_to_screen: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    XGetWindowAttributes(d, root, &a);
    const unsigned key = XKeysymToKeycode(d, XStringToKeysym(argv[2]));
    for (int i = 0; i < count; ++i) {
        if (wait_still(d, root, a.width, a.height, 400, 10000) != 0) {
            fprintf(stderr, "key_to_screen: the screen never held still\n");
            return 1;
        }
        const uint64_t before = screen_hash(d, root, a.width, a.height);
        const double t0 = now_ms();
        XTestFakeKeyEvent(d, key, 1, 0);
        XSync(d, False);
        double t1 = -1;
        while (now_ms() - t0 < 3000) {
            if (screen_hash(d, root, a.width, a.height) != before) {
                t1 = now_ms();
                break;
            }
        }
        XTestFakeKeyEvent(d, key, 0, 0);
        XSync(d, False);
        if (t1 < 0)
            printf("none\n");
        else
            printf("%.1f\n", t1 - t0);
        fflush(stdout);
    }
    XCloseDisplay(d);
    return 0;
}
