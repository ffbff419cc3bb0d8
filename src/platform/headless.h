// Controls of the headless backend for tests: a scripted clock, scripted input,
// an offscreen Mesa OpenGL context and a record of what the window did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pad_map.h"
#include "platform/platform.h"

struct THeadlessWindow {
    bool NativeMade;     // the native window exists (PlatGetDC or the loop made it)
    bool Shown;          // the message loop has shown it
    bool Sizeable;       // border style
    bool Maximised;      // window state
    bool OnTop;          // stay-on-top style
    bool CursorVisible;
    bool Closed;
    bool TimerEnabled;
    unsigned TimerInterval;
    std::string Caption;
    int Left, Top, Width, Height;  // outer bounds as designed or as set by the state
};

// Forgets the window, queued input, presented frames, error boxes and the
// pictures folder; client and screen 1280 x 720, tick count 100000, cursor at
// (640, 360).
void HeadlessReset();
void HeadlessSetClientSize(int Width, int Height);
void HeadlessSetScreenSize(int Width, int Height);
// The window's monitor, whose size is the screen's: its top-left on the
// desktop, which may be negative; the desktop's origin after a reset.
void HeadlessSetMonitorOrigin(int X, int Y);
void HeadlessSetTick(uint32_t Tick);
void HeadlessAdvance(uint32_t Ms);  // also what PlatSleep does
// Point the seed clock at a fixed value (PlatClockSeed returns it).
void HeadlessSetClockSeed(uint32_t Seed);
// What PlatPicturesFolder returns; empty (no folder known) after a reset.
void HeadlessSetPicturesFolder(const std::string& Folder);

// Input, queued for the message loop, which serves it ahead of paint and
// timer. A mouse move takes the cursor there at once, in desktop pixels; the
// loop delivers each run of moves as one, at the cursor's position when it
// gets to it, and a cursor warp as one more move. Moves arrive in client
// pixels, the client area taken to cover the monitor (as in full-screen).
void HeadlessKeyDown(int Key, TShiftState Shift = {false, false});
void HeadlessKeyUp(int Key, TShiftState Shift = {false, false});
void HeadlessMouseMove(int X, int Y);
// The game controller's state from now on, read before each timer message
// (Connected false: none is there, as after a reset).
void HeadlessPad(const TPadState& State);
// Where the cursor is on the desktop.
void HeadlessCursor(int& X, int& Y);

// Runs the message loop until the window closes or MaxTimers timer messages
// have been served; returns the number served. Time advances by itself: when
// nothing is pending, the clock jumps to the next timer deadline.
int HeadlessRun(int MaxTimers);

const THeadlessWindow& HeadlessWindow();
const std::vector<uint32_t>& HeadlessPresentTicks();   // tick count at each swap
const std::vector<std::string>& HeadlessErrorTexts();  // texts of the error boxes

// RGBA of pixel (x, y) of the current drawing buffer, y counted from the
// bottom row, as 0xRRGGBBAA. Call glFinish first when reading a fresh frame.
uint32_t HeadlessPixel(int X, int Y);
// The last presented frame, RGBA rows from the bottom.
const std::vector<uint8_t>& HeadlessFrontBuffer();
