// The input stream: every handler call from the platform, and every platform
// value the simulation reads, passes through here. A live game forwards them;
// a recording also writes them to a demo, tick by tick; a playback ignores
// the live input (but Esc) and feeds the recorded calls and values to the
// same handlers instead; a network game takes each tick's inputs of every
// player from the network. The handlers are the window's, handed in by the
// layer above.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/demo_file.h"
#include "platform/platform.h"
#include "sim/sim.h"

enum class TInputMode { Live, Record, Play };

extern TInputMode InputMode;

// What the stream's calls go to: the window's handlers, one simulation tick
// with its frame, the end of the game, and Esc during a playback.
struct TInputHandlers {
    void (*KeyDown)(int Key, TShiftState Shift);
    void (*KeyUp)(int Key, TShiftState Shift);
    void (*MouseMove)(int X, int Y);
    void (*Tick)();
    void (*EndGame)();  // stops the timer and closes the window
    void (*Exit)();     // Esc
    bool (*Running)();  // the game's timer runs: false once the game has ended
};
extern TInputHandlers InputHandlers;
// A recording writes a checksum after every this many ticks (32), and at
// the end; tests ask for one every tick.
extern uint32_t DemoChecksumInterval;

// Before the main window is made. Recording opens the file at once.
bool InputStartRecording(const std::string& Path, std::string& Error);
// Playback of a demo already read; Timedemo drops the frame pacing.
void InputStartPlayback(TDemo&& Demo, const std::string& Path, bool Timedemo);

// Called once FormCreate has run: a recording writes its header, with the
// start-up's reads; a playback checks it used all of them.
void InputStartupDone(bool Started);

// The map's text for a recording's header; called by start-up.
void InputRecordMap(const std::string& Name, const std::string& Text);

// The handlers the platform calls (F12 is taken before, by the window).
void InputKeyDown(int Key, TShiftState Shift);
void InputKeyUp(int Key, TShiftState Shift);
void InputMouseMove(int X, int Y);
void InputTimer();

// One tick of a network game, with every player's input (final or
// predicted); the network game runs the present tick through this.
struct TNetBundle;
void InputRunNetTick(const TNetBundle& Bundle);
// A network game's tick whose inputs are final, in tick order, with the
// state's checksum parts after it: a recording writes it, and the events
// that ran before it.
void InputNetConfirmed(const TNetBundle& Bundle, const std::vector<uint32_t>& Parts);
bool InputRecording();

// The platform values the simulation reads, and the one cursor warp; mouse
// look reaches the first three through common/cursor.h.
void InputGetCursorPos(int& X, int& Y);
void InputSetCursorPos(int X, int Y);
void InputGetScreenSize(int& Width, int& Height);
uint32_t InputClockSeed();

// True in a timedemo: frames are presented as soon as they are drawn.
bool InputNoPacing();

// Called by the frame after each swap.
void InputFramePresented();

// Called when the message loop has ended: a recording gets its last
// checksum and its end; a timedemo prints its line. Returns the exit status.
int InputFinish();

void ResetInputGlobals();
