// The keys: the player's controls and the settings they switch, through the
// window's key handlers on a started program.

#include <gtest/gtest.h>

#include "app/frmgl.h"
#include "camera/camera.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze_draw.h"
#include "maze/textures.h"
#include "platform/headless.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"

namespace {

class KeyboardTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        WriteMap("Small.txt", SmallMaze());
        HeadlessSetClientSize(160, 120);
        Start();
    }
    TWalker& P() { return Walkers[0]; }
    void Down(int Key, TShiftState S = {false, false}) { frmGL->FormKeyDown(Key, S); }
    void Up(int Key, TShiftState S = {false, false}) { frmGL->FormKeyUp(Key, S); }
};

struct TControlCase {
    int Key;
    bool FullScreenState;
    int Control;  // index into Keys
};

TEST_F(KeyboardTest, SteeringKeysSetAndClearTheirControl)
{
    const TControlCase cases[] = {
        {VK_UP, true, KeyForward},           {VK_DOWN, true, KeyBack},
        {VK_LEFT, false, KeyTurnLeft},       {VK_RIGHT, false, KeyTurnRight},
        {VK_LEFT, true, KeyStrafeLeft},      {VK_RIGHT, true, KeyStrafeRight},
        {VK_OEM_COMMA, false, KeyStrafeLeft}, {VK_OEM_PERIOD, false, KeyStrafeRight},
        {VK_OEM_COMMA, true, KeyStrafeLeft}, {VK_OEM_PERIOD, true, KeyStrafeRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        FullScreen = c.FullScreenState;
        for (int k = 1; k <= 6; ++k)
            P().Keys[k] = false;
        Down(c.Key);
        Down(c.Key);  // a repeat leaves the flag set
        for (int k = 1; k <= 6; ++k)
            EXPECT_EQ(P().Keys[k], k == c.Control) << k;
        Up(c.Key);
        EXPECT_FALSE(P().Keys[c.Control]);
    }
}

TEST_F(KeyboardTest, LeftReleasedInTheOtherStateClearsTheOtherFlag)
{
    FullScreen = false;
    Down(VK_LEFT);
    FullScreen = true;
    Up(VK_LEFT);
    EXPECT_TRUE(P().Keys[KeyTurnLeft]);
    EXPECT_FALSE(P().Keys[KeyStrafeLeft]);
    FullScreen = false;
    Down(VK_LEFT);
    Up(VK_LEFT);
    EXPECT_FALSE(P().Keys[KeyTurnLeft]);
}

TEST_F(KeyboardTest, ShiftAndCtrlFollowTheModifierState)
{
    Down(VK_SHIFT, {true, false});
    EXPECT_TRUE(P().RunKey);
    Down(VK_UP, {true, false});
    Up(VK_UP, {true, false});  // Shift still held
    EXPECT_TRUE(P().RunKey);
    EXPECT_FALSE(P().Keys[KeyForward]);
    Up(VK_SHIFT, {false, false});
    EXPECT_FALSE(P().RunKey);

    Down(VK_CONTROL, {false, true});
    EXPECT_TRUE(P().JumpKey);
    Up('A', {false, true});
    EXPECT_TRUE(P().JumpKey);
    Up(VK_CONTROL, {false, false});
    EXPECT_FALSE(P().JumpKey);
}

TEST_F(KeyboardTest, TogglesAndTheMirrorFloorAlpha)
{
    Down('F');
    EXPECT_FALSE(FogOn);
    Down('F');
    EXPECT_TRUE(FogOn);
    Down('M');
    EXPECT_TRUE(ShowMap);
    Down('W');
    EXPECT_TRUE(MirrorFloor);
    EXPECT_DOUBLE_EQ(FloorAlpha, 0.75);
    Down('W');
    EXPECT_FALSE(MirrorFloor);
    EXPECT_DOUBLE_EQ(FloorAlpha, 1.0);
    Down('X');  // any other key is ignored
    EXPECT_FALSE(MirrorFloor);
}

TEST_F(KeyboardTest, CCyclesTheModeOfEveryActiveWalker)
{
    WalkerCount = 12;
    Walkers[20].Mode = 0;
    const int expected[] = {1, 2, 3, 4, 0, 1};
    for (int m : expected) {
        Down('C');
        for (int i = 0; i < WalkerCount; ++i)
            ASSERT_EQ(Walkers[i].Mode, m) << i;
    }
    EXPECT_EQ(Walkers[20].Mode, 0);
}

TEST_F(KeyboardTest, VCyclesViewsAndNumpadKeysAct)
{
    Down(VK_ADD);  // nothing in view 1
    EXPECT_FLOAT_EQ(TopViewHeight, 42.0f);
    EXPECT_DOUBLE_EQ(CamDistanceTarget, 700.0);
    Down('V');
    EXPECT_EQ(ViewMode, 2);
    Down(VK_ADD);
    EXPECT_DOUBLE_EQ(CamDistanceTarget, 650.0);
    EXPECT_DOUBLE_EQ(CamDistance, 650.0);
    Down('V');
    EXPECT_EQ(ViewMode, 3);
    Down(VK_SUBTRACT);
    EXPECT_FLOAT_EQ(TopViewHeight, 43.0f);
    Down('V');
    EXPECT_EQ(ViewMode, 1);
}

TEST_F(KeyboardTest, BAndSpaceRebuildTheContextWithNewTextures)
{
    HeadlessRun(2);
    Down('B');
    EXPECT_FALSE(Textured);
    EXPECT_NE(frmGL->RenderContext, nullptr);
    HeadlessRun(2);
    Down('B');
    EXPECT_TRUE(Textured);
    uint32_t seedBefore = RandSeed;
    Down(VK_SPACE);
    EXPECT_NE(RandSeed, seedBefore);  // the palette was drawn anew
    size_t frames = HeadlessPresentTicks().size();
    HeadlessRun(2);
    EXPECT_GT(HeadlessPresentTicks().size(), frames);
}

}  // namespace
