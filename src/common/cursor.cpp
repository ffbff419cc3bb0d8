/*
 * Points the cursor and screen calls at the platform's functions; ResetCursorGlobals undoes any
 * redirection of the three pointers.
 */
#include "common/cursor.h"

#include "platform/platform.h"

void (*ReadCursorPos)(int& X, int& Y) = PlatGetCursorPos;
void (*WarpCursorPos)(int X, int Y) = PlatSetCursorPos;
void (*ReadScreenSize)(int& Width, int& Height) = PlatGetScreenSize;

void ResetCursorGlobals()
{
    ReadCursorPos = PlatGetCursorPos;
    WarpCursorPos = PlatSetCursorPos;
    ReadScreenSize = PlatGetScreenSize;
}
