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

// Starts the program on the headless backend and calls the form's key handlers directly, then
// looks at walker 0's flags or at the global settings. No message loop lies between a key and its
// effect, so most checks follow the call at once; only the context test runs frames. The modifier
// state is an argument of each call and is not remembered by the fixture, so a test that holds
// Shift or Ctrl must pass it each time. Within a test the steps build on one another, starting
// from the settings that a fresh start leaves.
class KeyboardTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        // The map and the client size are set before Start, so the program comes up with them.
        WriteMap("Small.txt", SmallMaze());
        HeadlessSetClientSize(160, 120);
        Start();
    }
    TWalker& P() { return Walkers[0]; }
    void Down(int Key, TShiftState S = {false, false}) { frmGL->FormKeyDown(Key, S); }
    void Up(int Key, TShiftState S = {false, false}) { frmGL->FormKeyUp(Key, S); }
};

// The window state is part of the case because the arrows depend on it: VKEY_LEFT turns in the
// window and strafes in full-screen, while comma and period strafe in both.
struct TControlCase {
    int Key;
    bool FullScreenState;
    int Control;  // index into Keys
};

TEST_F(KeyboardTest, SteeringKeysSetAndClearTheirControl)
{
    const TControlCase cases[] = {
        {VKEY_UP, true, KeyForward},           {VKEY_DOWN, true, KeyBack},
        {VKEY_LEFT, false, KeyTurnLeft},       {VKEY_RIGHT, false, KeyTurnRight},
        {VKEY_LEFT, true, KeyStrafeLeft},      {VKEY_RIGHT, true, KeyStrafeRight},
        {VKEY_OEM_COMMA, false, KeyStrafeLeft}, {VKEY_OEM_PERIOD, false, KeyStrafeRight},
        {VKEY_OEM_COMMA, true, KeyStrafeLeft}, {VKEY_OEM_PERIOD, true, KeyStrafeRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        FullScreen = c.FullScreenState;
        // Clears all six controls by hand, so a flag left by the previous case cannot pass for
        // this one.
        for (int k = 1; k <= 6; ++k)
            P().Keys[k] = false;
        Down(c.Key);
        Down(c.Key);  // a repeat leaves the flag set
        // Looks at all six, so a key that also sets a second control fails.
        for (int k = 1; k <= 6; ++k)
            EXPECT_EQ(P().Keys[k], k == c.Control) << k;
        Up(c.Key);
        EXPECT_FALSE(P().Keys[c.Control]);
    }
}

// A release clears the flag that the key stands for at that moment, not the one its press set.
// Here the press sets the turn flag, the full-screen release clears the strafe flag, and the turn
// flag stays until Left is pressed and released in the window.
TEST_F(KeyboardTest, LeftReleasedInTheOtherStateClearsTheOtherFlag)
{
    FullScreen = false;
    Down(VKEY_LEFT);
    FullScreen = true;
    Up(VKEY_LEFT);
    EXPECT_TRUE(P().Keys[KeyTurnLeft]);
    EXPECT_FALSE(P().Keys[KeyStrafeLeft]);
    FullScreen = false;
    Down(VKEY_LEFT);
    Up(VKEY_LEFT);
    EXPECT_FALSE(P().Keys[KeyTurnLeft]);
}

// RunKey and JumpKey are taken from the modifier state that comes with each key event, whichever
// key it is. Releasing Up with Shift held therefore leaves RunKey set, and releasing 'A' with Ctrl
// held leaves JumpKey set.
TEST_F(KeyboardTest, ShiftAndCtrlFollowTheModifierState)
{
    Down(VKEY_SHIFT, {true, false});
    EXPECT_TRUE(P().RunKey);
    Down(VKEY_UP, {true, false});
    Up(VKEY_UP, {true, false});  // Shift still held
    EXPECT_TRUE(P().RunKey);
    EXPECT_FALSE(P().Keys[KeyForward]);
    Up(VKEY_SHIFT, {false, false});
    EXPECT_FALSE(P().RunKey);

    Down(VKEY_CONTROL, {false, true});
    EXPECT_TRUE(P().JumpKey);
    Up('A', {false, true});
    EXPECT_TRUE(P().JumpKey);
    Up(VKEY_CONTROL, {false, false});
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
    // Switching the mirror floor also sets the alpha, and switching it back must restore 1.0.
    EXPECT_DOUBLE_EQ(FloorAlpha, 0.75);
    Down('W');
    EXPECT_FALSE(MirrorFloor);
    EXPECT_DOUBLE_EQ(FloorAlpha, 1.0);
    Down('X');  // any other key is ignored
    EXPECT_FALSE(MirrorFloor);
}

TEST_F(KeyboardTest, CCyclesTheModeOfEveryActiveWalker)
{
    // Walker 20 lies beyond the 12 active ones and must keep its mode.
    WalkerCount = 12;
    Walkers[20].Mode = 0;
    // There are five modes, 0 to 4, so the fifth press wraps to 0 and the sixth gives 1 again.
    const int expected[] = {1, 2, 3, 4, 0, 1};
    for (int m : expected) {
        Down('C');
        for (int i = 0; i < WalkerCount; ++i)
            ASSERT_EQ(Walkers[i].Mode, m) << i;
    }
    EXPECT_EQ(Walkers[20].Mode, 0);
}

// The same numpad keys act on different values by view: none in view 1, the camera distance in
// steps of 50 in view 2, and the height in steps of 1 in view 3.
TEST_F(KeyboardTest, VCyclesViewsAndNumpadKeysAct)
{
    Down(VKEY_ADD);  // nothing in view 1
    EXPECT_FLOAT_EQ(TopViewHeight, 42.0f);
    EXPECT_DOUBLE_EQ(CamDistanceTarget, 700.0);
    Down('V');
    EXPECT_EQ(ViewMode, 2);
    Down(VKEY_ADD);
    EXPECT_DOUBLE_EQ(CamDistanceTarget, 650.0);
    EXPECT_DOUBLE_EQ(CamDistance, 650.0);
    Down('V');
    EXPECT_EQ(ViewMode, 3);
    Down(VKEY_SUBTRACT);
    EXPECT_FLOAT_EQ(TopViewHeight, 43.0f);
    Down('V');
    EXPECT_EQ(ViewMode, 1);
}

TEST_F(KeyboardTest, BAndSpaceRebuildTheContextWithNewTextures)
{
    // Draws with the old context first, so the rebuild replaces one already in use.
    HeadlessRun(2);
    Down('B');
    EXPECT_FALSE(Textured);
    EXPECT_NE(frmGL->RenderContext, nullptr);
    HeadlessRun(2);
    Down('B');
    EXPECT_TRUE(Textured);
    uint32_t seedBefore = RandSeed;
    Down(VKEY_SPACE);
    EXPECT_NE(RandSeed, seedBefore);  // the palette was drawn anew
    // Frames must still be presented after the rebuild; a context that merely exists would not
    // show that.
    size_t frames = HeadlessPresentTicks().size();
    HeadlessRun(2);
    EXPECT_GT(HeadlessPresentTicks().size(), frames);
}

}  // namespace
