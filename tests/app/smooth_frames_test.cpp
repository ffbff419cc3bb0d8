// Smooth frames with the whole program on the headless backend: the ticks
// come at the paced game's moments and leave the same states, frames come
// between them at the display's rate, and mouse look shows in the next frame.

#include <gtest/gtest.h>

#include <vector>

#include "app/frmgl.h"
#include "platform/headless.h"
#include "sim/sim.h"
#include "sim/state_checksum.h"
#include "support/app_fixture.h"

namespace {

struct TTick {
    uint32_t At;
    std::vector<uint32_t> Sum;
    bool operator==(const TTick&) const = default;
};

class SmoothFramesTest : public TAppTest {
protected:
    void StartGame(bool Smooth)
    {
        WriteMap("Small.txt", SmallMaze());
        HeadlessSetClientSize(160, 120);
        SmoothFrames = Smooth;
        Start();
    }

    // Walking, running, turning with the mouse, the views, the floor, a bot
    // mode and a switch to the window and back, at fixed ticks.
    static void Script(int Tick)
    {
        switch (Tick) {
        case 3: HeadlessKeyDown(VKEY_UP); break;
        case 8: HeadlessMouseMove(700, 380); break;
        case 12: HeadlessKeyDown(VKEY_SHIFT, {true, false}); break;
        case 16: HeadlessKeyUp(VKEY_SHIFT); break;
        case 20: HeadlessKeyDown('V'); HeadlessKeyUp('V'); break;
        case 24: HeadlessMouseMove(560, 300); HeadlessMouseMove(520, 330); break;
        case 28: HeadlessKeyDown(VKEY_CONTROL, {false, true}); break;
        case 30: HeadlessKeyUp(VKEY_CONTROL); break;
        case 34: HeadlessKeyDown('V'); HeadlessKeyUp('V'); break;
        case 38: HeadlessKeyDown('W'); HeadlessKeyUp('W'); break;
        case 42: HeadlessKeyDown('C'); HeadlessKeyUp('C'); break;
        case 46: HeadlessKeyDown(VKEY_F10); HeadlessKeyUp(VKEY_F10); break;
        case 50: HeadlessKeyDown(VKEY_LEFT); break;
        case 54: HeadlessKeyUp(VKEY_LEFT); break;
        case 58: HeadlessKeyDown(VKEY_F10); HeadlessKeyUp(VKEY_F10); break;
        case 62: HeadlessMouseMove(1260, 360); break;
        case 70: HeadlessKeyUp(VKEY_UP); break;
        default: break;
        }
    }

    // The clock and the state right after each tick.
    std::vector<TTick> Play(bool Smooth, int Ticks)
    {
        StartGame(Smooth);
        std::vector<TTick> out;
        for (int t = 0; t < Ticks; ++t) {
            Script(t);
            EXPECT_EQ(HeadlessRun(1), 1);
            out.push_back({PlatTickCount(), StateChecksumParts()});
        }
        return out;
    }
};

TEST_F(SmoothFramesTest, TicksComeAtThePacedMomentsAndLeaveTheSameStates)
{
    const std::vector<TTick> paced = Play(false, 90);
    const size_t pacedFrames = HeadlessPresentTicks().size();
    TearDown();
    SetUp();
    const std::vector<TTick> smooth = Play(true, 90);
    ASSERT_EQ(paced.size(), smooth.size());
    for (size_t i = 0; i < paced.size(); ++i) {
        EXPECT_EQ(paced[i].At, smooth[i].At) << "tick " << i;
        EXPECT_EQ(paced[i].Sum, smooth[i].Sum) << "tick " << i << ": " << DescribeChecksumDifference(paced[i].Sum, smooth[i].Sum);
    }
    // About 60 frames a second against the paced game's one a tick.
    const std::vector<uint32_t>& at = HeadlessPresentTicks();
    EXPECT_GE(at.size(), pacedFrames * 19 / 10);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 16u) << "frame " << i;
}

TEST_F(SmoothFramesTest, TheKeySwitchesThemDuringPlayWithoutTouchingTheTicks)
{
    const std::vector<TTick> paced = Play(false, 40);
    TearDown();
    SetUp();
    StartGame(false);
    std::vector<TTick> switched;
    for (int t = 0; t < 40; ++t) {
        Script(t);
        // On for a while, then off again, the key held over a few ticks.
        if (t == 6 || t == 25) {
            HeadlessKeyDown(SmoothKey);
            HeadlessKeyDown(SmoothKey);
        }
        if (t == 9 || t == 27)
            HeadlessKeyUp(SmoothKey);
        ASSERT_EQ(HeadlessRun(1), 1);
        switched.push_back({PlatTickCount(), StateChecksumParts()});
        EXPECT_EQ(SmoothRunning, t >= 6 && t < 25) << t;
    }
    for (size_t i = 0; i < paced.size(); ++i)
        EXPECT_EQ(paced[i].Sum, switched[i].Sum) << "tick " << i;
}

TEST_F(SmoothFramesTest, MouseLookShowsInTheNextFrameAndAStillGameRepeatsItsPicture)
{
    StartGame(true);
    // Every bot still, the player standing.
    for (int i = 0; i < 4; ++i) {
        HeadlessKeyDown('C');
        HeadlessKeyUp('C');
    }
    HeadlessRun(8);
    ASSERT_EQ(HeadlessRunFrames(1), 1);
    const std::vector<uint8_t> still = HeadlessFrontBuffer();
    ASSERT_EQ(HeadlessRunFrames(1), 1);
    EXPECT_TRUE(HeadlessFrontBuffer() == still);
    // Right after a tick, the next frame comes before the next tick.
    HeadlessRun(1);
    const uint32_t tick = DemoTick;
    HeadlessMouseMove(700, 360);
    ASSERT_EQ(HeadlessRunFrames(1), 1);
    EXPECT_EQ(DemoTick, tick) << "a tick came before the frame";
    EXPECT_FALSE(HeadlessFrontBuffer() == still) << "the move does not show before the next tick";
}

TEST_F(SmoothFramesTest, WalkingEveryFrameIsANewPicture)
{
    StartGame(true);
    for (int i = 0; i < 4; ++i) {
        HeadlessKeyDown('C');
        HeadlessKeyUp('C');
    }
    HeadlessKeyDown(VKEY_UP);
    HeadlessRun(10);
    ASSERT_EQ(HeadlessRunFrames(1), 1);
    std::vector<uint8_t> last = HeadlessFrontBuffer();
    const uint32_t tick = DemoTick;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(HeadlessRunFrames(1), 1);
        EXPECT_FALSE(HeadlessFrontBuffer() == last) << "frame " << i << " repeats the one before";
        last = HeadlessFrontBuffer();
    }
    // About two frames a tick: the pictures between the ticks are drawn too.
    EXPECT_LE(DemoTick - tick, 7u);
}

}  // namespace
