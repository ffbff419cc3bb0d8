// Mouse look with the whole program on the headless backend, input going
// through the message loop: quick moves across the screen's edges and the
// view after F10 twice.

#include <gtest/gtest.h>

#include <cmath>

#include "app/frmgl.h"
#include "camera/camera.h"
#include "common/settings.h"
#include "platform/headless.h"
#include "support/app_fixture.h"

namespace {

// On the default 1280 x 720 screen, the pointer in the middle at start-up.
class MouseInputTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        WriteMap("Small.txt", SmallMaze());
        HeadlessSetClientSize(160, 120);
        Start();
        HeadlessRun(1);
    }
    // Moves that all happen before the program gets to them, then one tick.
    static void QuickMoves(int X, int Y, int Dx, int Dy, int Count)
    {
        for (int i = 1; i <= Count; ++i)
            HeadlessMouseMove(X + i * Dx, Y + i * Dy);
        HeadlessRun(1);
    }
    static void SlowMove(int X, int Y) { QuickMoves(X, Y, 0, 0, 1); }
    // The view's heading in degrees, growing to the right.
    static double Heading() { return std::atan2(-CamForward.X, CamForward.Z) * 180 / M_PI; }
};

TEST_F(MouseInputTest, QuickMovesAcrossTheRightEdgeTurnByTheirWholeSum)
{
    SlowMove(1210, 360);
    const double before = Heading();
    QuickMoves(1210, 360, 8, 0, 6);
    EXPECT_NEAR(std::remainder(Heading() - before, 360), 16, 1e-9);
    int x = 0, y = 0;
    PlatGetCursorPos(x, y);
    EXPECT_EQ(x, 1258 - 1280 + 100);  // wrapped, and the wrap turned nothing
}

TEST_F(MouseInputTest, QuickMovesDownAcrossTheBottomEdgeStayAtTheLimit)
{
    SlowMove(640, 660);
    EXPECT_EQ(Pitch, PitchLimit);
    QuickMoves(640, 660, 0, 8, 6);
    EXPECT_EQ(Pitch, PitchLimit);
    EXPECT_LT(CamForward.Y, 0);
    int x = 0, y = 0;
    PlatGetCursorPos(x, y);
    EXPECT_EQ(y, 708 - 720 + 100);
}

TEST_F(MouseInputTest, F10TwiceAfterLookingDownLevelsTheViewAndLookGoesOnFromThePointer)
{
    for (int y = 380; y <= 460; y += 20)
        SlowMove(640, y);
    EXPECT_NEAR(Pitch, 100.0 / 3, 1e-9);
    HeadlessKeyDown(VKEY_F10);
    HeadlessRun(1);
    SlowMove(500, 250);  // windowed: the pointer goes elsewhere
    HeadlessKeyDown(VKEY_F10);
    HeadlessRun(1);
    ASSERT_TRUE(FullScreen);
    EXPECT_EQ(Pitch, 0);
    EXPECT_EQ(CamForward.Y, 0);
    const double heading = Heading();
    SlowMove(530, 280);
    SlowMove(500, 250);
    EXPECT_NEAR(Pitch, 0, 1e-12);
    EXPECT_NEAR(Heading(), heading, 1e-9);
}

}  // namespace
