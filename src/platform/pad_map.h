// A game controller as keys and mouse motion. The backends read the first
// controller's sticks and buttons once a timer message and hand them here;
// what comes back are the presses and cursor moves that a keyboard and a
// mouse would make, so the game, its demos and network games hear of nothing
// new. Plain code: no system header, shared by every backend.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum TPadButton : int {
    PadA,
    PadB,
    PadX,
    PadY,
    PadBack,
    PadStart,
    PadLeftStick,   // a click of the stick
    PadRightStick,
    PadLeftShoulder,
    PadRightShoulder,
    PadUp,
    PadDown,
    PadLeft,
    PadRight,
    PadButtonCount
};

struct TPadState {
    bool Connected = false;
    // Sticks from -1 to 1, x to the right and y downward; triggers 0 to 1.
    double LeftX = 0, LeftY = 0, RightX = 0, RightY = 0;
    double LeftTrigger = 0, RightTrigger = 0;
    bool Buttons[PadButtonCount] = {};
};

// What the mapping does through its backend.
struct TPadSink {
    // A key event as the keyboard's would be, with its modifier state.
    void (*Key)(bool Down, int Key, TShiftState Shift);
    // Moves the cursor by so many pixels, as the mouse would, where mouse
    // look runs; elsewhere nothing.
    void (*Look)(int Dx, int Dy);
};

// The mapping's figures: the left stick presses an arrow beyond Press and
// lets go of it below Release (so a stick resting on the edge does not
// flicker), the triggers alike; the right stick turns nothing within
// LookDeadZone of its centre and LookRate pixels a tick at full tilt (a
// third of a degree a pixel: 5 degrees a tick), growing with the square of
// the tilt beyond the dead zone for fine aim. Start ends the game after
// QuitHoldMs held; the bumpers repeat every tick after RepeatDelayMs.
constexpr double PadStickPress = 0.5;
constexpr double PadStickRelease = 0.35;
constexpr double PadTriggerPress = 0.3;
constexpr double PadTriggerRelease = 0.2;
constexpr double PadLookDeadZone = 0.2;
constexpr double PadLookRate = 15.0;
constexpr uint32_t PadQuitHoldMs = 1000;
constexpr uint32_t PadRepeatDelayMs = 400;

// Once a timer message, before the timer's handler: the state now
// (Connected false when no controller is there: every input it held is let
// go), the tick count and the keyboard's own Shift and Ctrl.
void PadUpdate(const TPadState& State, uint32_t NowMs, TShiftState Keyboard, const TPadSink& Sink);

// Shift and Ctrl as the controller holds them, added to the keyboard's events.
TShiftState PadModifiers();
// Called for every keyboard key event: false for the release of a key that
// the controller still holds, whose release comes with the controller's. The
// controller's release of a key the keyboard holds is not sent either.
bool PadPassKeyboardKey(int Key, bool Down);

void PadReset();
