/* A stand-in for winmm.dll, put next to the program by the Wine tests and
   preferred through WINEDLLOVERRIDES: the millisecond clock stands still at
   QUANDOR_CLOCK_MS, so the random seed is fixed and the first frame stays on
   the screen (the next one waits for the clock). Only what the program
   imports from winmm is here. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdlib.h>

static DWORD frozen;
static int known;

__declspec(dllexport) DWORD WINAPI timeGetTime(void)
{
    if (!known) {
        char value[32];
        DWORD n = GetEnvironmentVariableA("QUANDOR_CLOCK_MS", value, sizeof value);
        frozen = n > 0 && n < sizeof value ? (DWORD)strtoul(value, NULL, 10) : 1000000u;
        known = 1;
    }
    return frozen;
}

__declspec(dllexport) UINT WINAPI timeBeginPeriod(UINT period)
{
    (void)period;
    return 0;
}

__declspec(dllexport) UINT WINAPI timeEndPeriod(UINT period)
{
    (void)period;
    return 0;
}
