// The controller's buttons, sticks and triggers as keys and cursor moves.
#include "platform/pad_map.h"

#include <cmath>

namespace {

// What can be held: the buttons, then the left stick's four directions and
// the two triggers, each held past its threshold.
enum : int { StickUp = PadButtonCount, StickDown, StickLeft, StickRight, TriggerLeft, TriggerRight, SourceCount };

bool Held[SourceCount];
int HeldKey[SourceCount];  // the key a press sent, which its release lets go of
uint32_t HeldSince[SourceCount];
// How many of the controller's inputs hold each key; the key is down while any does.
int KeyCount[256];
bool KeyboardHeld[256];
TShiftState KeyboardMods{false, false};
bool BackAlone = false;  // Back is held and no button was pressed beside it
bool QuitSent = false;
double CarryX = 0, CarryY = 0;  // look motion short of a whole pixel

bool Repeats(int Key) { return Key == VKEY_SUBTRACT || Key == VKEY_ADD; }

// The key of an input; with Back held the face buttons give the rarer
// settings. Back and Start act on their own (0).
int Binding(int Source, bool BackHeld)
{
    switch (Source) {
    case PadA: return VKEY_CONTROL;
    case PadB: return BackHeld ? int{VKEY_SPACE} : 'C';
    case PadX: return BackHeld ? 'B' : 'F';
    case PadY: return BackHeld ? int{VKEY_F10} : 'V';
    case PadLeftStick:
    case TriggerLeft: return VKEY_SHIFT;
    case PadRightStick: return VKEY_F12;
    case PadLeftShoulder: return VKEY_SUBTRACT;
    case PadRightShoulder: return VKEY_ADD;
    case TriggerRight: return 'W';
    case PadUp:
    case StickUp: return VKEY_UP;
    case PadDown:
    case StickDown: return VKEY_DOWN;
    case PadLeft:
    case StickLeft: return VKEY_LEFT;
    case PadRight:
    case StickRight: return VKEY_RIGHT;
    default: return 0;
    }
}

bool Layered(int Source) { return Source == PadB || Source == PadX || Source == PadY; }

TShiftState Mods()
{
    return {KeyboardMods.Shift || KeyCount[VKEY_SHIFT] > 0, KeyboardMods.Ctrl || KeyCount[VKEY_CONTROL] > 0};
}

void Press(int Key, const TPadSink& Sink)
{
    if (Key <= 0 || Key > 255)
        return;
    if (KeyCount[Key]++ == 0)
        Sink.Key(true, Key, Mods());
}

void Release(int Key, const TPadSink& Sink)
{
    if (Key <= 0 || Key > 255 || KeyCount[Key] == 0)
        return;
    if (--KeyCount[Key] == 0 && !KeyboardHeld[Key])
        Sink.Key(false, Key, Mods());
}

void Tap(int Key, const TPadSink& Sink)
{
    Press(Key, Sink);
    Release(Key, Sink);
}

// A position past its threshold: Press to be taken, Release to be let go of.
bool Past(bool WasHeld, double Value, double PressAt, double ReleaseAt)
{
    return Value > (WasHeld ? ReleaseAt : PressAt);
}

void Look(const TPadState& S, const TPadSink& Sink)
{
    const double r = std::hypot(S.RightX, S.RightY);
    if (!S.Connected || r <= PadLookDeadZone) {
        CarryX = CarryY = 0;
        return;
    }
    const double m = std::fmin(1.0, (r - PadLookDeadZone) / (1.0 - PadLookDeadZone));
    const double speed = m * m * PadLookRate;
    CarryX += S.RightX / r * speed;
    CarryY += S.RightY / r * speed;
    const int dx = static_cast<int>(std::trunc(CarryX));
    const int dy = static_cast<int>(std::trunc(CarryY));
    CarryX -= dx;
    CarryY -= dy;
    if (dx != 0 || dy != 0)
        Sink.Look(dx, dy);
}

}  // namespace

void PadUpdate(const TPadState& S, uint32_t NowMs, TShiftState Keyboard, const TPadSink& Sink)
{
    KeyboardMods = Keyboard;
    bool want[SourceCount] = {};
    if (S.Connected) {
        for (int b = 0; b < PadButtonCount; ++b)
            want[b] = S.Buttons[b];
        want[StickUp] = Past(Held[StickUp], -S.LeftY, PadStickPress, PadStickRelease);
        want[StickDown] = Past(Held[StickDown], S.LeftY, PadStickPress, PadStickRelease);
        want[StickLeft] = Past(Held[StickLeft], -S.LeftX, PadStickPress, PadStickRelease);
        want[StickRight] = Past(Held[StickRight], S.LeftX, PadStickPress, PadStickRelease);
        want[TriggerLeft] = Past(Held[TriggerLeft], S.LeftTrigger, PadTriggerPress, PadTriggerRelease);
        want[TriggerRight] = Past(Held[TriggerRight], S.RightTrigger, PadTriggerPress, PadTriggerRelease);
    }

    if (want[PadBack] && !Held[PadBack])
        BackAlone = true;
    // Presses before releases, so that a key handed from one input to another
    // (the D-pad to the stick) stays down; Shift and Ctrl first, so that the
    // keys pressed with them carry them.
    for (int pass = 0; pass < 2; ++pass)
        for (int s = 0; s < SourceCount; ++s) {
            if (!want[s] || s == PadBack || s == PadStart)
                continue;
            const int key = Held[s] ? HeldKey[s] : Binding(s, want[PadBack]);
            if ((key == VKEY_SHIFT || key == VKEY_CONTROL) != (pass == 0))
                continue;
            if (!Held[s]) {
                if (Layered(s) && want[PadBack])
                    BackAlone = false;
                HeldKey[s] = key;
                HeldSince[s] = NowMs;
                Press(key, Sink);
            } else if (Repeats(key) && NowMs - HeldSince[s] >= PadRepeatDelayMs) {
                Sink.Key(true, key, Mods());  // a repeat, as a held key gives
            }
        }
    for (int s = 0; s < SourceCount; ++s)
        if (Held[s] && !want[s] && s != PadBack && s != PadStart)
            Release(HeldKey[s], Sink);

    // Back alone, pressed and let go of, is the overhead map; a controller
    // that goes away while it is held gives nothing.
    if (Held[PadBack] && !want[PadBack] && BackAlone && S.Connected)
        Tap('M', Sink);
    // Start quits once it has been held long enough; a tap does nothing.
    if (want[PadStart] && !Held[PadStart]) {
        HeldSince[PadStart] = NowMs;
        QuitSent = false;
    }
    if (want[PadStart] && !QuitSent && NowMs - HeldSince[PadStart] >= PadQuitHoldMs) {
        QuitSent = true;
        Tap(VKEY_ESCAPE, Sink);
    }

    for (int s = 0; s < SourceCount; ++s)
        Held[s] = want[s];
    Look(S, Sink);
}

TShiftState PadModifiers() { return {KeyCount[VKEY_SHIFT] > 0, KeyCount[VKEY_CONTROL] > 0}; }

bool PadPassKeyboardKey(int Key, bool Down)
{
    if (Key <= 0 || Key > 255)
        return true;
    KeyboardHeld[Key] = Down;
    return Down || KeyCount[Key] == 0;
}

void PadReset()
{
    for (int s = 0; s < SourceCount; ++s) {
        Held[s] = false;
        HeldKey[s] = 0;
        HeldSince[s] = 0;
    }
    for (int k = 0; k < 256; ++k) {
        KeyCount[k] = 0;
        KeyboardHeld[k] = false;
    }
    KeyboardMods = {false, false};
    BackAlone = false;
    QuitSent = false;
    CarryX = CarryY = 0;
}
