// A game controller with the whole program on the headless backend: the
// left stick walks, the right stick turns the view full-screen only, a
// controller that goes away mid-walk lets go of the walk, and Start held a
// second ends the game where a tap does not.

#include <gtest/gtest.h>

#include <cmath>

#include "app/frmgl.h"
#include "camera/camera.h"
#include "common/settings.h"
#include "platform/headless.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"

namespace {

class PadInputTest : public TAppTest {
protected:
    TPadState Pad;

    void SetUp() override
    {
        TAppTest::SetUp();
        WriteMap("Small.txt", SmallMaze());
        HeadlessSetClientSize(160, 120);
        Start();
        HeadlessRun(1);
        Pad.Connected = true;
    }
    void Ticks(int N)
    {
        HeadlessPad(Pad);
        HeadlessRun(N);
    }
    static double Heading() { return std::atan2(-CamForward.X, CamForward.Z) * 180 / M_PI; }
    static double Travelled(const TVec3& From)
    {
        const TVec3& p = Walkers[0].Pos;
        return std::hypot(p.X - From.X, p.Z - From.Z);
    }
};

TEST_F(PadInputTest, TheLeftStickWalksAndAControllerThatGoesAwayLetsGoOfTheWalk)
{
    ASSERT_TRUE(FullScreen);
    const TVec3 start = Walkers[0].Pos;
    Pad.LeftY = -1;
    Pad.LeftTrigger = 1;
    Ticks(10);
    EXPECT_TRUE(Walkers[0].Keys[KeyForward]);
    EXPECT_TRUE(Walkers[0].RunKey);
    EXPECT_GT(Travelled(start), 0.1);
    Pad.Connected = false;
    Ticks(1);
    EXPECT_FALSE(Walkers[0].Keys[KeyForward]);
    EXPECT_FALSE(Walkers[0].RunKey);
    // It coasts to a stop, as after a released key, and stays there.
    Ticks(40);
    const TVec3 stopped = Walkers[0].Pos;
    Ticks(20);
    EXPECT_EQ(Travelled(stopped), 0.0);
}

TEST_F(PadInputTest, TheRightStickTurnsTheViewFullScreenOnly)
{
    const double before = Heading();
    Pad.RightX = 1;
    Ticks(6);
    // 15 pixels a tick, a third of a degree each.
    EXPECT_NEAR(std::remainder(Heading() - before, 360), 30, 1e-9);
    Pad.RightX = 0;
    Ticks(1);
    HeadlessKeyDown(VKEY_F10);
    HeadlessKeyUp(VKEY_F10);
    Ticks(1);
    ASSERT_FALSE(FullScreen);
    int x = 0, y = 0, x2 = 0, y2 = 0;
    HeadlessCursor(x, y);
    const auto face = Walkers[0].Face;
    Pad.RightX = 1;
    Ticks(6);
    HeadlessCursor(x2, y2);
    EXPECT_EQ(x2, x) << "windowed, the stick moved the pointer";
    EXPECT_EQ(Walkers[0].Face.X, face.X);
    EXPECT_EQ(Walkers[0].Face.Z, face.Z);
}

TEST_F(PadInputTest, StartTappedKeepsTheGameAndHeldASecondEndsIt)
{
    Pad.Buttons[PadStart] = true;
    Ticks(10);
    Pad.Buttons[PadStart] = false;
    Ticks(10);
    EXPECT_FALSE(HeadlessWindow().Closed);
    Pad.Buttons[PadStart] = true;
    HeadlessPad(Pad);
    // Ticks come every 34 ms or so: the second is up within 40 of them.
    EXPECT_LT(HeadlessRun(40), 40);
    EXPECT_TRUE(HeadlessWindow().Closed);
}

}  // namespace
