// The simulation tick and its saved state: a state put back and stepped again
// with the same inputs goes exactly the way it went the first time.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/camera.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/textures.h"
#include "sim/sim.h"
#include "sim/state_checksum.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"

namespace {

class SimStateTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        WriteMap("small.txt", SmallMaze());
        Start();
        ASSERT_GT(WalkerCount, 1);
        // The bots chase, so that every tick draws from the generator and
        // the walkers meet.
        for (int i = 0; i < WalkerCount; ++i)
            Walkers[i].Mode = 1;
    }

    // The player's controls before tick t: forward, a turn, a jump, a run.
    static void Script(uint32_t t)
    {
        TWalker& p = *PlayerControls;
        p.Keys[KeyForward] = t % 50 < 35;
        p.Keys[KeyTurnLeft] = t % 70 < 10;
        p.JumpKey = t % 90 == 20;
        p.RunKey = t % 120 < 40;
    }

    // Runs ticks up to End, the way the timer does, with the camera's part
    // of the frame; the checksum parts after each.
    static std::vector<std::vector<uint32_t>> RunTo(uint32_t End)
    {
        std::vector<std::vector<uint32_t>> sums;
        while (DemoTick < End) {
            Script(DemoTick);
            EXPECT_TRUE(SimTick());
            ComputeCamera();
            ++DemoTick;
            sums.push_back(StateChecksumParts());
        }
        return sums;
    }
};

TEST_F(SimStateTest, StateRestoredAndSteppedAgainRepeatsEveryTick)
{
    RunTo(40);
    TSimState saved;
    SaveSimState(saved);
    const std::vector<uint32_t> atSave = StateChecksumParts();
    const auto first = RunTo(400);
    ASSERT_NE(StateChecksumParts(), atSave);

    RestoreSimState(saved);
    EXPECT_EQ(DemoTick, 40u);
    EXPECT_EQ(StateChecksumParts(), atSave);
    const auto again = RunTo(400);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(again[i], first[i]) << "tick " << 40 + i << ": " << DescribeChecksumDifference(first[i], again[i]);
}

TEST_F(SimStateTest, RestoreBringsBackEverySettingAndThePalette)
{
    TSimState saved;
    SaveSimState(saved);
    const std::vector<uint32_t> before = StateChecksumParts();
    const auto palette = Palette;

    // Everything the keys and mouse can change, changed.
    ViewMode = 3;
    FogOn = !FogOn;
    MirrorFloor = !MirrorFloor;
    ShowMap = !ShowMap;
    Textured = !Textured;
    FullScreen = !FullScreen;
    CamDistanceTarget = 4000;
    TopViewHeight = 70;
    Pitch = 30;
    LastMouseX += 17;
    RecolorPalette();
    WalkerCount = 2;
    WalkerIsPlayer[1] = !WalkerIsPlayer[1];
    RunTo(30);

    RestoreSimState(saved);
    EXPECT_EQ(StateChecksumParts(), before);
    EXPECT_EQ(WalkerIsPlayer[1], saved.WalkerIsPlayer[1]);
    EXPECT_EQ(DemoTick, 0u);
    for (int i = 1; i <= 12; ++i) {
        EXPECT_EQ(Palette[i].r, palette[i].r);
        EXPECT_EQ(Palette[i].g, palette[i].g);
        EXPECT_EQ(Palette[i].b, palette[i].b);
    }
}

}  // namespace
