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

// The window's monitor elsewhere on the desktop: right of, left of and above
// another one, and both at once. The pointer starts in its middle; moves are
// the pointer's places on the whole desktop.
struct TOrigin {
    int X, Y;
};

void PrintTo(const TOrigin& O, std::ostream* Out) { *Out << "+" << O.X << "+" << O.Y; }

class MouseOnAMonitorTest : public TAppTest, public testing::WithParamInterface<TOrigin> {
protected:
    int OX = GetParam().X, OY = GetParam().Y;

    void SetUp() override
    {
        TAppTest::SetUp();
        WriteMap("Small.txt", SmallMaze());
        HeadlessSetClientSize(160, 120);
        HeadlessSetMonitorOrigin(OX, OY);
        HeadlessMouseMove(OX + 640, OY + 360);
        Start();
        HeadlessRun(1);
    }
    // A move to (X, Y) on the monitor, handled before the next tick.
    void MoveTo(int X, int Y)
    {
        HeadlessMouseMove(OX + X, OY + Y);
        HeadlessRun(1);
    }
    // The pointer on the monitor: the wrap keeps it off the edges.
    void ExpectPointerInside()
    {
        int x = 0, y = 0;
        HeadlessCursor(x, y);
        EXPECT_GE(x, OX + 50);
        EXPECT_LE(x, OX + 1280 - 50);
        EXPECT_GE(y, OY + 50);
        EXPECT_LE(y, OY + 720 - 50);
    }
    static double Heading() { return std::atan2(-CamForward.X, CamForward.Z) * 180 / M_PI; }
};

TEST_P(MouseOnAMonitorTest, MovesTurnAsOnASingleMonitorAndThePointerStaysOnIt)
{
    const THeadlessWindow& w = HeadlessWindow();
    EXPECT_EQ(w.Left, OX);
    EXPECT_EQ(w.Top, OY);
    // The first move after start-up is measured from the pointer's place then.
    const double start = Heading();
    MoveTo(670, 360);
    EXPECT_NEAR(std::remainder(Heading() - start, 360), 10, 1e-9);
    EXPECT_EQ(Pitch, 0);

    // 27 moves of 40 px to the right, wrapping at the right edge on the way:
    // 1080 px, one whole turn.
    const double before = Heading();
    for (int i = 0; i < 27; ++i) {
        int cx = 0, cy = 0;
        PlatGetCursorPos(cx, cy);
        MoveTo(cx + 40, 360);
        ExpectPointerInside();
        if (i == 13) {  // half way, 560 px
            EXPECT_NEAR(std::remainder(Heading() - before - 560.0 / 3, 360), 0, 1e-9);
        }
    }
    EXPECT_NEAR(std::remainder(Heading() - before, 360), 0, 1e-9);

    // Down across the bottom edge: the tilt stops at the limit, the pointer
    // comes back up.
    int cx = 0, cy = 0;
    PlatGetCursorPos(cx, cy);
    for (int y = 400; y <= 700; y += 20) {
        MoveTo(cx, y);
        ExpectPointerInside();
        PlatGetCursorPos(cx, cy);
        if (cy < 400)
            break;  // wrapped
    }
    EXPECT_EQ(Pitch, PitchLimit);

    // F10: the windowed state centred on the monitor, then full-screen on it
    // again with the view level and the look going on from the pointer.
    HeadlessKeyDown(VKEY_F10);
    HeadlessRun(1);
    EXPECT_EQ(w.Left, OX + (1280 - 365) / 2);
    EXPECT_EQ(w.Top, OY + (720 - 315) / 2);
    MoveTo(500, 250);
    HeadlessKeyDown(VKEY_F10);
    HeadlessRun(1);
    ASSERT_TRUE(FullScreen);
    EXPECT_EQ(w.Left, OX);
    EXPECT_EQ(Pitch, 0);
    const double level = Heading();
    MoveTo(530, 250);
    EXPECT_NEAR(std::remainder(Heading() - level, 360), 10, 1e-9);
    EXPECT_EQ(Pitch, 0);
}

INSTANTIATE_TEST_SUITE_P(Origins, MouseOnAMonitorTest,
                         testing::Values(TOrigin{0, 0}, TOrigin{1280, 0}, TOrigin{-1280, 0}, TOrigin{0, -720},
                                         TOrigin{-1920, -1080}),
                         [](const testing::TestParamInfo<TOrigin>& I) {
                             auto n = [](int v) { return (v < 0 ? "m" : "") + std::to_string(v < 0 ? -v : v); };
                             return "at_" + n(I.param.X) + "_" + n(I.param.Y);
                         });

}  // namespace
