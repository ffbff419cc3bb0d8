// The smooth game's rhythm: what a message loop does next, a tick, a frame
// or a wait until when. Plain logic on a clock the caller reads, the same for
// every backend (SDL, Win32, headless, and a browser's animation frames).
//
// Ticks come at the moments the paced game has them: the timer's interval
// after the last tick, but not before the paced frame of the last tick would
// have been shown, which is PacedTickUs after the one before it (the first
// at once). A tick late by less than PacedTickUs counts as on time, so that
// the rhythm holds; one later than that starts it again from the moment it
// runs, so that ticks never pile up. Frames come between them at most once a
// frame period (none: whenever no tick is due), on a schedule that never
// piles up either: a frame begun more than half a period late starts it
// again, so frames never come faster than the cap and never closer than
// half a period.
//
// A loop, while smooth frames are on:
//   FrameLoopStart(now, interval)   when the timer is enabled
//   switch (FrameLoopNext(now).What)
//     Tick:  run the timer handler, then FrameLoopTicked(now)
//     Frame: draw and present, then FrameLoopPresented(now)
//     Wait:  wait for input until FrameLoopNext(now).UntilUs
// A loop that the system paces itself (a browser's animation frame) does the
// same at each of its calls until Next says Wait, which it does not wait for;
// configured with Vsync and the display's rate, a frame is due at every call.
// FrameLoopTickMoment(now), asked while a tick runs, is the moment it counts
// for, and FrameLoopBlend(now, that moment) where a picture drawn now lies
// between it and the next. Times are microseconds of one monotonic clock.
#pragma once

#include <cstdint>

// The paced frame's interval: 34 ms, the shortest that the pacing allows.
constexpr uint64_t PacedTickUs = 34000;

enum class TLoopDue { Tick, Frame, Wait };

struct TLoopStep {
    TLoopDue What;
    uint64_t UntilUs;  // for Wait: when something is due
};

struct TFrameLoop {
    uint64_t FramePeriodUs = 0;   // 0: no cap
    uint64_t IntervalUs = 0;      // the timer's
    uint64_t NextTickUs = 0;      // when the next tick is due
    uint64_t LastTickUs = 0;      // the moment of the last tick, as scheduled
    uint64_t PacedUs = 0;         // when the paced frame of the last tick would have been shown
    bool HasPaced = false;        // there was a tick before, whose paced frame counts
    bool Ticked = false;          // a tick has run since the start
    uint64_t NextFrameUs = 0;     // the earliest moment of the next frame (0: at once)
    uint64_t FrameStartUs = 0;    // when the frame being drawn was found due
    // Trusting the display's retrace to pace frames: FramePeriodUs is 0 and
    // the swap waits. Frames that come much faster than the retrace show that
    // it does not, and the loop paces them at RetracePeriodUs itself.
    uint64_t RetracePeriodUs = 0;
    uint64_t LastPresentUs = 0;
    int FastPresents = 0;
};

extern TFrameLoop FrameLoop;

// The frame rate: RefreshHz is the display's (0: it reports none, taken as
// 60); Cap the most frames a second (negative: the display's rate, 0: no
// cap); Vsync whether the swap waits for the display's retrace.
void FrameLoopConfigure(int RefreshHz, int Cap, bool Vsync);

// The timer is enabled at NowUs: the first tick is due after IntervalUs
// (and not before the last tick's paced frame).
void FrameLoopStart(uint64_t NowUs, uint64_t IntervalUs);
TLoopStep FrameLoopNext(uint64_t NowUs);
void FrameLoopTicked(uint64_t NowUs);
void FrameLoopPresented(uint64_t NowUs);
// The moment a tick run at NowUs counts for: when it was due, or NowUs when
// it is more than a tick late (FrameLoopTicked keeps it as LastTickUs).
uint64_t FrameLoopTickMoment(uint64_t NowUs);
// 0 at TickUs, 1 a tick interval later and after.
double FrameLoopBlend(uint64_t NowUs, uint64_t TickUs);

void ResetFrameLoop();
