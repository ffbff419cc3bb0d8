// The keyboard: the player's controls and the program's settings.

#include "app/frmgl.h"
#include "camera/camera.h"
#include "common/settings.h"
#include "maze/maze_draw.h"
#include "maze/textures.h"
#include "walkers/walker.h"

void TfrmGL::FormKeyDown(int Key, TShiftState Shift)
{
    // Until start-up has completed only Esc does anything: there is no maze,
    // no walker and no view to act on.
    if (!StartupDone) {
        if (Key == VKEY_ESCAPE)
            EscExit();
        return;
    }
    TWalker& p = *PlayerControls;

    if (Key == VKEY_SPACE) {
        RecolorPalette();
        RebuildRenderContext();
    }
    if (Shift.Shift)
        p.RunKey = true;
    if (Shift.Ctrl)
        p.JumpKey = true;
    if (Key == VKEY_ESCAPE)
        EscExit();
    if (Key == VKEY_UP)
        p.Keys[KeyForward] = true;
    if (Key == VKEY_DOWN)
        p.Keys[KeyBack] = true;
    if (Key == VKEY_SUBTRACT || Key == VKEY_ADD)
        ZoomKey(Key);
    if (Key == 'C') {
        // The player's mode is the program-wide one; every walker follows it.
        p.Mode = p.Mode == 4 ? 0 : p.Mode + 1;
        for (int i = 1; i < WalkerCount; ++i)
            Walkers[i].Mode = p.Mode;
    }
    if (Key == 'F')
        FogOn = !FogOn;
    if (Key == 'M')
        ShowMap = !ShowMap;
    if (Key == 'W') {
        MirrorFloor = !MirrorFloor;
        FloorAlpha = MirrorFloor ? 0.75 : 1.0;
    }
    if (Key == 'V')
        NextView();
    if (Key == 'B') {
        Textured = !Textured;
        RebuildRenderContext();
    }
    // In full-screen the mouse turns, so the arrows step sideways.
    if (Key == VKEY_LEFT)
        p.Keys[FullScreen ? KeyStrafeLeft : KeyTurnLeft] = true;
    if (Key == VKEY_RIGHT)
        p.Keys[FullScreen ? KeyStrafeRight : KeyTurnRight] = true;
    if (Key == VKEY_OEM_PERIOD)
        p.Keys[KeyStrafeRight] = true;
    if (Key == VKEY_OEM_COMMA)
        p.Keys[KeyStrafeLeft] = true;
    if (Key == VKEY_F10)
        SwitchDisplayState();
}

void TfrmGL::FormKeyUp(int Key, TShiftState Shift)
{
    if (!StartupDone)
        return;
    TWalker& p = *PlayerControls;

    if (!Shift.Shift)
        p.RunKey = false;
    if (!Shift.Ctrl)
        p.JumpKey = false;
    if (Key == VKEY_UP)
        p.Keys[KeyForward] = false;
    if (Key == VKEY_DOWN)
        p.Keys[KeyBack] = false;
    // The flag is chosen by the state at key up, not the one at key down.
    if (Key == VKEY_LEFT)
        p.Keys[FullScreen ? KeyStrafeLeft : KeyTurnLeft] = false;
    if (Key == VKEY_RIGHT)
        p.Keys[FullScreen ? KeyStrafeRight : KeyTurnRight] = false;
    if (Key == VKEY_OEM_PERIOD)
        p.Keys[KeyStrafeRight] = false;
    if (Key == VKEY_OEM_COMMA)
        p.Keys[KeyStrafeLeft] = false;
}

void TfrmGL::FormMouseMove(TShiftState, int X, int Y)
{
    if (!StartupDone)
        return;
    MouseLook(X, Y);
}
