/* A stand-in for xinput1_4.dll, put next to the program by the controller's
   Wine test and preferred through WINEDLLOVERRIDES: controller 0 is as the
   file named by QUANDOR_TEST_PAD_STATE says, read afresh on every call, one
   line of decimal numbers: connected (0 or 1), the buttons' bits, the left
   and right triggers (0..255), the sticks' left x, left y, right x, right y
   (-32768..32767, y up). No file, or connected 0: no controller. Only what
   the program takes from XInput is here. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>

typedef struct {
    WORD wButtons;
    BYTE bLeftTrigger, bRightTrigger;
    SHORT sThumbLX, sThumbLY, sThumbRX, sThumbRY;
} TGamepad;

typedef struct {
    DWORD dwPacketNumber;
    TGamepad Gamepad;
} TState;

static DWORD packet;

__declspec(dllexport) DWORD WINAPI XInputGetState(DWORD user, TState* state)
{
    char name[1024];
    DWORD n = GetEnvironmentVariableA("QUANDOR_TEST_PAD_STATE", name, sizeof name);
    if (user != 0 || n == 0 || n >= sizeof name)
        return ERROR_DEVICE_NOT_CONNECTED;
    FILE* in = fopen(name, "r");
    if (!in)
        return ERROR_DEVICE_NOT_CONNECTED;
    int connected = 0, buttons = 0, lt = 0, rt = 0, lx = 0, ly = 0, rx = 0, ry = 0;
    const int got = fscanf(in, "%d %d %d %d %d %d %d %d", &connected, &buttons, &lt, &rt, &lx, &ly, &rx, &ry);
    fclose(in);
    if (got != 8 || !connected)
        return ERROR_DEVICE_NOT_CONNECTED;
    state->dwPacketNumber = ++packet;
    state->Gamepad.wButtons = (WORD)buttons;
    state->Gamepad.bLeftTrigger = (BYTE)lt;
    state->Gamepad.bRightTrigger = (BYTE)rt;
    state->Gamepad.sThumbLX = (SHORT)lx;
    state->Gamepad.sThumbLY = (SHORT)ly;
    state->Gamepad.sThumbRX = (SHORT)rx;
    state->Gamepad.sThumbRY = (SHORT)ry;
    return ERROR_SUCCESS;
}
