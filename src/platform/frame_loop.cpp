// The smooth game's rhythm of ticks and frames.
#include "platform/frame_loop.h"

TFrameLoop FrameLoop;

namespace {

// Frames this much faster than the retrace, three in a row, show a swap that
// does not wait for it.
constexpr int FastPresentsToDistrust = 3;

}  // namespace

void FrameLoopConfigure(int RefreshHz, int Cap, bool Vsync)
{
    const int refresh = RefreshHz > 0 ? RefreshHz : 60;
    const int rate = Cap < 0 ? refresh : Cap;
    FrameLoop.RetracePeriodUs = 0;
    FrameLoop.FastPresents = 0;
    if (rate == 0) {
        FrameLoop.FramePeriodUs = 0;
    } else if (Vsync && RefreshHz > 0 && rate >= RefreshHz) {
        // The swap paces the frames at the retrace; pacing them here as well
        // would let a frame that starts late miss its retrace.
        FrameLoop.FramePeriodUs = 0;
        FrameLoop.RetracePeriodUs = 1000000u / static_cast<unsigned>(RefreshHz);
    } else {
        FrameLoop.FramePeriodUs = 1000000u / static_cast<unsigned>(rate);
    }
}

void FrameLoopStart(uint64_t NowUs, uint64_t IntervalUs)
{
    FrameLoop.IntervalUs = IntervalUs;
    FrameLoop.NextTickUs = NowUs + IntervalUs;
    if (FrameLoop.HasPaced && FrameLoop.PacedUs > FrameLoop.NextTickUs)
        FrameLoop.NextTickUs = FrameLoop.PacedUs;
    FrameLoop.LastTickUs = NowUs;
    FrameLoop.Ticked = false;
    FrameLoop.NextFrameUs = 0;
}

TLoopStep FrameLoopNext(uint64_t NowUs)
{
    if (NowUs >= FrameLoop.NextTickUs)
        return {TLoopDue::Tick, NowUs};
    // Nothing is drawn before the first tick: there is no state to show yet.
    if (FrameLoop.Ticked && NowUs >= FrameLoop.NextFrameUs) {
        FrameLoop.FrameStartUs = NowUs;
        return {TLoopDue::Frame, NowUs};
    }
    uint64_t until = FrameLoop.NextTickUs;
    if (FrameLoop.Ticked && FrameLoop.NextFrameUs < until)
        until = FrameLoop.NextFrameUs;
    return {TLoopDue::Wait, until};
}

void FrameLoopTicked(uint64_t NowUs)
{
    const uint64_t t = FrameLoopTickMoment(NowUs);
    FrameLoop.Ticked = true;
    FrameLoop.LastTickUs = t;
    // The paced frame of this tick: at once, or PacedTickUs after the last one.
    const uint64_t paced = FrameLoop.HasPaced ? FrameLoop.PacedUs + PacedTickUs : t;
    FrameLoop.PacedUs = paced > t ? paced : t;
    FrameLoop.HasPaced = true;
    const uint64_t next = t + FrameLoop.IntervalUs;
    FrameLoop.NextTickUs = next > FrameLoop.PacedUs ? next : FrameLoop.PacedUs;
}

void FrameLoopPresented(uint64_t NowUs)
{
    if (FrameLoop.RetracePeriodUs > 0 && FrameLoop.FramePeriodUs == 0) {
        const bool fast = NowUs - FrameLoop.LastPresentUs < FrameLoop.RetracePeriodUs / 2;
        FrameLoop.FastPresents = fast ? FrameLoop.FastPresents + 1 : 0;
        if (FrameLoop.FastPresents >= FastPresentsToDistrust)
            FrameLoop.FramePeriodUs = FrameLoop.RetracePeriodUs;
    }
    FrameLoop.LastPresentUs = NowUs;
    // The next frame's place in the schedule, which starts at the first
    // frame; a frame begun more than half a period behind its place starts
    // it again from its own beginning, so that the next one never follows
    // it closely.
    const uint64_t period = FrameLoop.FramePeriodUs;
    const uint64_t start = FrameLoop.FrameStartUs;
    const uint64_t next = (FrameLoop.NextFrameUs == 0 ? start : FrameLoop.NextFrameUs) + period;
    FrameLoop.NextFrameUs = next < start + period / 2 ? start + period : next;
}

uint64_t FrameLoopTickMoment(uint64_t NowUs)
{
    // On time unless more than a tick late: then from now on, not catching up.
    return NowUs < FrameLoop.NextTickUs + PacedTickUs ? FrameLoop.NextTickUs : NowUs;
}

double FrameLoopBlend(uint64_t NowUs, uint64_t TickUs)
{
    if (NowUs <= TickUs)
        return 0;
    const double t = static_cast<double>(NowUs - TickUs) / static_cast<double>(PacedTickUs);
    return t < 1 ? t : 1;
}

void ResetFrameLoop() { FrameLoop = TFrameLoop{}; }
