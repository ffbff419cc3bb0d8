// The smooth loop's rhythm: ticks at the paced game's moments, frames at the
// cap between them, neither piling up, and where a picture lies between ticks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/frame_loop.h"

namespace {

constexpr uint64_t Ms = 1000;

// Runs the loop from 0 with a 10 ms timer until Until, each step taking
// Cost: the moments of the ticks and of the frames.
struct TRun {
    std::vector<uint64_t> Ticks, Frames;
};

TRun RunLoop(uint64_t Until, uint64_t TickCost = 0, uint64_t FrameCost = 0)
{
    TRun r;
    uint64_t now = 0;
    FrameLoopStart(now, 10 * Ms);
    while (now < Until) {
        const TLoopStep s = FrameLoopNext(now);
        if (s.What == TLoopDue::Tick) {
            r.Ticks.push_back(now);
            now += TickCost;
            FrameLoopTicked(now);
        } else if (s.What == TLoopDue::Frame) {
            r.Frames.push_back(now);
            now += FrameCost;
            FrameLoopPresented(now);
        } else {
            EXPECT_GT(s.UntilUs, now);
            now = s.UntilUs;
        }
    }
    return r;
}

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFrameLoop(); }
};

TEST_F(FrameLoopTest, TicksComeAtThePacedGamesMoments)
{
    FrameLoopConfigure(0, -1, false);
    // The paced game: the first frame at once, so the second tick one timer
    // interval later; from then on one tick per 34 ms frame.
    const TRun r = RunLoop(200 * Ms);
    const std::vector<uint64_t> want{10 * Ms, 20 * Ms, 44 * Ms, 78 * Ms, 112 * Ms, 146 * Ms, 180 * Ms};
    EXPECT_EQ(r.Ticks, want);
}

TEST_F(FrameLoopTest, LateTicksKeepTheRhythmUnlessAWholeTickLate)
{
    FrameLoopConfigure(0, -1, false);
    FrameLoopStart(0, 10 * Ms);
    FrameLoopTicked(10 * Ms);
    FrameLoopTicked(20 * Ms);
    ASSERT_EQ(FrameLoop.NextTickUs, 44 * Ms);
    // 20 ms late: the next one is still due on the schedule.
    FrameLoopTicked(64 * Ms);
    EXPECT_EQ(FrameLoop.LastTickUs, 44 * Ms);
    EXPECT_EQ(FrameLoop.NextTickUs, 78 * Ms);
    // 40 ms late: the rhythm starts again from it. As in the paced game,
    // whose frame of a late tick is shown at once, the next tick is due a
    // timer's interval later, and then 34 ms after that.
    FrameLoopTicked(118 * Ms);
    EXPECT_EQ(FrameLoop.LastTickUs, 118 * Ms);
    EXPECT_EQ(FrameLoop.NextTickUs, 128 * Ms);
    FrameLoopTicked(128 * Ms);
    EXPECT_EQ(FrameLoop.NextTickUs, 152 * Ms);
}

TEST_F(FrameLoopTest, FramesComeAtTheCapAndNeverFaster)
{
    struct TCase {
        int Refresh, Cap;
        uint64_t FrameCost;
        size_t Least, Most;  // frames in the second after the first tick
    };
    for (const TCase& c : {TCase{0, -1, 0, 59, 61}, TCase{144, -1, 0, 143, 145}, TCase{60, 30, 0, 29, 31},
                           TCase{0, -1, 5 * Ms, 59, 61}, TCase{0, 120, 12 * Ms, 50, 84}}) {
        SCOPED_TRACE(::testing::Message() << "refresh " << c.Refresh << " cap " << c.Cap << " cost " << c.FrameCost);
        ResetFrameLoop();
        FrameLoopConfigure(c.Refresh, c.Cap, false);
        const TRun r = RunLoop(1010 * Ms, 0, c.FrameCost);
        size_t n = 0;
        for (size_t i = 0; i < r.Frames.size(); ++i) {
            n += r.Frames[i] >= 10 * Ms && r.Frames[i] < 1010 * Ms;
            // Each frame keeps to its place in the schedule: the n-th never
            // before n periods, so they never bunch up after a late one.
            if (i >= 1) {
                EXPECT_GE(r.Frames[i] - r.Frames[i - 1], FrameLoop.FramePeriodUs / 2) << i;
            }
            if (i >= 3) {
                EXPECT_GE(r.Frames[i] - r.Frames[i - 3], 2 * FrameLoop.FramePeriodUs) << i;
            }
        }
        EXPECT_GE(n, c.Least);
        EXPECT_LE(n, c.Most);
        // The ticks keep their rhythm under the frames.
        EXPECT_EQ(r.Ticks.size(), 31u);
    }
}

TEST_F(FrameLoopTest, NoCapDrawsWheneverNoTickIsDue)
{
    FrameLoopConfigure(60, 0, false);
    EXPECT_EQ(FrameLoop.FramePeriodUs, 0u);
    const TRun r = RunLoop(200 * Ms, 0, 2 * Ms);
    EXPECT_GT(r.Frames.size(), 80u);
    EXPECT_EQ(r.Ticks.size(), 7u);
}

TEST_F(FrameLoopTest, TheRetracePacesFramesUntilSwapsShowItDoesNot)
{
    FrameLoopConfigure(60, -1, true);
    EXPECT_EQ(FrameLoop.FramePeriodUs, 0u);
    FrameLoopStart(0, 10 * Ms);
    FrameLoopTicked(10 * Ms);
    // Swaps that wait for the retrace: the loop leaves the pacing to them.
    uint64_t now = 10 * Ms;
    for (int i = 0; i < 10; ++i)
        FrameLoopPresented(now += 16667);
    EXPECT_EQ(FrameLoop.FramePeriodUs, 0u);
    // Swaps that return at once: the loop paces the frames itself.
    for (int i = 0; i < 3; ++i)
        FrameLoopPresented(now += 2 * Ms);
    EXPECT_EQ(FrameLoop.FramePeriodUs, 16666u);
    // A cap below the display's rate is kept by the loop, retrace or not.
    FrameLoopConfigure(144, 60, true);
    EXPECT_EQ(FrameLoop.FramePeriodUs, 16666u);
}

TEST_F(FrameLoopTest, NoFrameBeforeTheFirstTick)
{
    FrameLoopConfigure(0, -1, false);
    FrameLoopStart(5 * Ms, 10 * Ms);
    const TLoopStep s = FrameLoopNext(6 * Ms);
    EXPECT_EQ(s.What, TLoopDue::Wait);
    EXPECT_EQ(s.UntilUs, 15 * Ms);
    EXPECT_EQ(FrameLoopNext(15 * Ms).What, TLoopDue::Tick);
}

TEST_F(FrameLoopTest, BlendRunsFromTheLastTickToTheNext)
{
    FrameLoopStart(0, 10 * Ms);
    FrameLoopTicked(10 * Ms);
    EXPECT_EQ(FrameLoopTickMoment(25 * Ms), 20 * Ms);  // on time for the tick due at 20 ms
    EXPECT_EQ(FrameLoopTickMoment(60 * Ms), 60 * Ms);  // more than a tick late
    FrameLoopTicked(25 * Ms);
    const uint64_t at = FrameLoop.LastTickUs;
    EXPECT_EQ(at, 20 * Ms);
    EXPECT_DOUBLE_EQ(FrameLoopBlend(20 * Ms, at), 0.0);
    EXPECT_DOUBLE_EQ(FrameLoopBlend(37 * Ms, at), 0.5);
    EXPECT_DOUBLE_EQ(FrameLoopBlend(54 * Ms, at), 1.0);
    EXPECT_DOUBLE_EQ(FrameLoopBlend(90 * Ms, at), 1.0);
    EXPECT_DOUBLE_EQ(FrameLoopBlend(19 * Ms, at), 0.0);
}

}  // namespace
