// The pointer and screen values that mouse look reads, and the one warp it
// makes. They come from the live platform unless the input stream points
// them elsewhere: a recording notes each value, a playback gives the
// recorded ones back.
#pragma once

extern void (*ReadCursorPos)(int& X, int& Y);
extern void (*WarpCursorPos)(int X, int Y);
extern void (*ReadScreenSize)(int& Width, int& Height);

// The live platform's values again.
void ResetCursorGlobals();
