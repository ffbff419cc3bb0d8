/* Preloaded into the program by the controller tests: a game controller that
   the test plugs in, moves and unplugs. SDL's virtual joysticks exist only in
   the process that attaches them, so this library attaches one there, on the
   program's own thread: each time the program asks SDL for events, the new
   lines of the file named by QUANDOR_TEST_PAD_COMMANDS are carried out, and
   each is answered with "done N" (N counting from 1) in the file named by
   QUANDOR_TEST_PAD_DONE. The lines, each for the controller numbered N in
   the order they were plugged in (1 when no number is given):
     [N] attach        plug in controller N, of SDL's standard layout
     [N] detach        unplug it
     [N] axis A V      SDL axis A (0 left x ... 5 right trigger) to V (-32768..32767)
     [N] button B V    SDL button B (0 A ... 14 D-pad right) pressed (1) or not (0) */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define PADS 4
static SDL_Joystick* pads[PADS];
static SDL_JoystickID pad_ids[PADS];
static long read_to;
static int done_count;

static void attach(int n)
{
    if (pads[n])
        return;
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.axis_mask = (1u << desc.naxes) - 1;
    desc.name = "Test controller";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        fprintf(stderr, "virtual pad: attach: %s\n", SDL_GetError());
        return;
    }
    pads[n] = SDL_JoystickOpen(index);
    if (!pads[n]) {
        fprintf(stderr, "virtual pad: open: %s\n", SDL_GetError());
        return;
    }
    pad_ids[n] = SDL_JoystickInstanceID(pads[n]);
}

static void detach(int n)
{
    if (!pads[n])
        return;
    SDL_JoystickClose(pads[n]);
    pads[n] = NULL;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == pad_ids[n]) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
}

static void run(const char* line)
{
    int n = 1, used = 0, a = 0, v = 0;
    if (sscanf(line, "%d %n", &n, &used) == 1)
        line += used;
    else
        n = 1;
    if (n < 1 || n > PADS)
        fprintf(stderr, "virtual pad: no controller %d\n", n);
    else if (strncmp(line, "attach", 6) == 0)
        attach(n - 1);
    else if (strncmp(line, "detach", 6) == 0)
        detach(n - 1);
    else if (pads[n - 1] && sscanf(line, "axis %d %d", &a, &v) == 2)
        SDL_JoystickSetVirtualAxis(pads[n - 1], a, (Sint16)v);
    else if (pads[n - 1] && sscanf(line, "button %d %d", &a, &v) == 2)
        SDL_JoystickSetVirtualButton(pads[n - 1], a, (Uint8)v);
    else
        fprintf(stderr, "virtual pad: not done: %s", line);
    const char* name = getenv("QUANDOR_TEST_PAD_DONE");
    FILE* out = name ? fopen(name, "a") : NULL;
    if (out) {
        fprintf(out, "done %d\n", ++done_count);
        fclose(out);
    }
}

/* Carries out the whole lines written since the last call. */
static void take_commands(void)
{
    const char* name = getenv("QUANDOR_TEST_PAD_COMMANDS");
    struct stat st;
    if (!name || stat(name, &st) != 0 || st.st_size <= read_to || !SDL_WasInit(SDL_INIT_JOYSTICK))
        return;
    FILE* in = fopen(name, "r");
    if (!in)
        return;
    fseek(in, read_to, SEEK_SET);
    char line[256];
    while (fgets(line, sizeof line, in) && strchr(line, '\n')) {
        read_to += (long)strlen(line);
        run(line);
    }
    fclose(in);
}

int SDL_PollEvent(SDL_Event* event)
{
    static int (*real)(SDL_Event*);
    if (!real)
        real = (int (*)(SDL_Event*))dlsym(RTLD_NEXT, "SDL_PollEvent");
    take_commands();
    return real(event);
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout)
{
    static int (*real)(SDL_Event*, int);
    if (!real)
        real = (int (*)(SDL_Event*, int))dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
    take_commands();
    return real(event, timeout);
}
