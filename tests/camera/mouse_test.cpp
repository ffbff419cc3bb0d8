#include <gtest/gtest.h>

#include "camera_setup.h"
#include "platform/headless.h"

namespace {

// Full-screen on a 1024 x 768 screen, cursor and last position in the middle.
struct MouseLookTest : testing::Test {
    void SetUp() override
    {
        StartCamera();
        HeadlessReset();
        HeadlessSetScreenSize(1024, 768);
        PlatSetCursorPos(512, 384);
        LastMouseX = 512;
        LastMouseY = 384;
    }
    // A mouse-move event: the cursor is there when the handler runs.
    static void Move(int x, int y)
    {
        PlatSetCursorPos(x, y);
        MouseLook(x, y);
    }
    static void Cursor(int& x, int& y) { PlatGetCursorPos(x, y); }
};

void ExpectVec(const TVec3& got, const TVec3& want, double eps, const char* what)
{
    EXPECT_NEAR(got.X, want.X, eps) << what;
    EXPECT_NEAR(got.Y, want.Y, eps) << what;
    EXPECT_NEAR(got.Z, want.Z, eps) << what;
}

TEST_F(MouseLookTest, ThirtyPixelsRightTurnsTenDegreesRight)
{
    MouseLook(542, 384);
    // Looking along +z with the right side at -x: the view turns toward -x.
    const double a = Rad(10);
    ExpectVec(CamForward, {-0.005 * std::sin(a), 0, 0.005 * std::cos(a)}, 1e-15, "forward");
    ExpectVec(CamSide, {-0.005 * std::cos(a), 0, -0.005 * std::sin(a)}, 1e-15, "side");
    ExpectVec(CamUp, {0, 1, 0}, 1e-15, "up");
    EXPECT_EQ(Pitch, 0);
    EXPECT_NEAR(Walkers[0].Face.X, -0.005 * std::sin(a), 1e-15);
    EXPECT_NEAR(Walkers[0].Face.Z, 0.005 * std::cos(a), 1e-15);
    EXPECT_EQ(LastMouseX, 542);
    EXPECT_EQ(LastMouseY, 384);
}

TEST_F(MouseLookTest, ThirtyPixelsDownTiltsTenDegreesDown)
{
    MouseLook(512, 414);
    EXPECT_NEAR(Pitch, 10, 1e-12);
    const double b = Rad(10);
    ExpectVec(CamForward, {0, -0.005 * std::sin(b), 0.005 * std::cos(b)}, 1e-15, "forward");
    ExpectVec(CamUp, {0, std::cos(b), std::sin(b)}, 1e-15, "up");
    ExpectVec(CamSide, {-0.005, 0, 0}, 1e-15, "side");
    // The facing keeps its full length however far the camera tilts.
    EXPECT_NEAR(Walkers[0].Face.X, 0, 1e-15);
    EXPECT_NEAR(Walkers[0].Face.Z, 0.005, 1e-15);
}

TEST_F(MouseLookTest, TiltStopsAtTheViewLimit)
{
    struct {
        int view;
        double limit, pitch;
        int dy;
        double want;
    } const cases[] = {
        {1, 55, 50, 30, 55},    // only 5 more degrees
        {1, 55, -50, -30, -55},
        {2, 85, 50, 90, 80},
        {2, 85, 80, 30, 85},
        {3, 55, 80, 3, 55},     // view 3 carried 80 in from view 2; the next move clamps it
    };
    for (const auto& c : cases) {
        SetUp();
        ViewMode = c.view;
        PitchLimit = c.limit;
        TiltCamera(c.pitch);
        MouseLook(512, 384 + c.dy);
        EXPECT_NEAR(Pitch, c.want, 1e-12) << c.view << " " << c.pitch;
        EXPECT_NEAR(DownAngle(CamForward), c.want, 1e-9) << c.view << " " << c.pitch;
        EXPECT_NEAR(VecLength(CamForward), 0.005, 1e-15);
    }
}

TEST_F(MouseLookTest, DiagonalTurnsThenTiltsAboutTheTurnedSide)
{
    MouseLook(542, 414);
    // Turned 10 right, then 10 down about the new side: no roll, the side
    // stays horizontal and the facing is the turned direction.
    const double a = Rad(10), b = Rad(10);
    ExpectVec(CamForward,
              {-0.005 * std::sin(a) * std::cos(b), -0.005 * std::sin(b), 0.005 * std::cos(a) * std::cos(b)},
              1e-15, "forward");
    ExpectVec(CamSide, {-0.005 * std::cos(a), 0, -0.005 * std::sin(a)}, 1e-15, "side");
    ExpectVec(CamUp, {std::sin(a) * std::sin(b) * -1, std::cos(b), std::cos(a) * std::sin(b)}, 1e-12, "up");
    EXPECT_NEAR(Pitch, 10, 1e-12);
    EXPECT_NEAR(Walkers[0].Face.X, -0.005 * std::sin(a), 1e-15);
    EXPECT_NEAR(Walkers[0].Face.Z, 0.005 * std::cos(a), 1e-15);
}

TEST_F(MouseLookTest, TurnsAddUpAndFacingKeepsItsLength)
{
    // Twelve moves of 90 pixels: a full turn back to the start.
    for (int i = 0; i < 12; ++i) {
        LastMouseX = 400;
        Move(490, 384);
    }
    ExpectVec(CamForward, {0, 0, 0.005}, 1e-15, "forward");
    TiltCamera(30);
    LastMouseX = 400;
    Move(445, 384);  // 15 degrees while looking down
    EXPECT_NEAR(std::hypot(Walkers[0].Face.X, Walkers[0].Face.Z), 0.005, 1e-15);
    EXPECT_NEAR(HeadingDegrees(Walkers[0].Face.X, Walkers[0].Face.Z), 105, 1e-9);
}

TEST_F(MouseLookTest, CursorWrapsNearTheEdges)
{
    struct {
        int x, y;         // where the cursor went
        int cx, cy;       // where it is afterwards
        int lastX, lastY;
    } const cases[] = {
        {984, 384, 60, 384, 60, 384},   // 40 from the right edge
        {974, 384, 974, 384, 974, 384}, // exactly 50 from it: stays
        {975, 384, 51, 384, 51, 384},
        {50, 384, 50, 384, 50, 384},    // exactly 50 from the left
        {49, 384, 973, 384, 973, 384},
        {0, 384, 924, 384, 924, 384},
        {512, 718, 512, 718, 512, 718}, // exactly 50 from the bottom
        {512, 719, 512, 51, 512, 51},
        {512, 50, 512, 50, 512, 50},
        {512, 10, 512, 678, 512, 678},
        {1000, 740, 76, 72, 76, 72},    // a corner wraps both ways
    };
    for (const auto& c : cases) {
        SetUp();
        Move(c.x, c.y);
        int cx = 0, cy = 0;
        Cursor(cx, cy);
        EXPECT_EQ(cx, c.cx) << c.x << ", " << c.y;
        EXPECT_EQ(cy, c.cy) << c.x << ", " << c.y;
        EXPECT_EQ(LastMouseX, c.lastX) << c.x << ", " << c.y;
        EXPECT_EQ(LastMouseY, c.lastY) << c.x << ", " << c.y;
    }
}

TEST_F(MouseLookTest, TheJumpItselfTurnsNothing)
{
    LastMouseX = 954;
    Move(984, 384);  // 10 degrees, then the jump to 60
    const TVec3 f = CamForward, u = CamUp, s = CamSide;
    const double pitch = Pitch;
    int cx = 0, cy = 0;
    Cursor(cx, cy);
    ASSERT_EQ(cx, 60);
    MouseLook(cx, cy);  // the event the jump produces
    EXPECT_EQ(CamForward.X, f.X);
    EXPECT_EQ(CamForward.Y, f.Y);
    EXPECT_EQ(CamForward.Z, f.Z);
    EXPECT_EQ(CamUp.X, u.X);
    EXPECT_EQ(CamSide.Z, s.Z);
    EXPECT_EQ(Pitch, pitch);
    EXPECT_NEAR(HeadingDegrees(CamForward.X, CamForward.Z), 100, 1e-9);
}

TEST_F(MouseLookTest, WindowedStateIgnoresTheMouse)
{
    FullScreen = false;
    const TVec3 f = CamForward;
    Move(1000, 700);
    EXPECT_EQ(CamForward.X, f.X);
    EXPECT_EQ(CamForward.Y, f.Y);
    EXPECT_EQ(CamForward.Z, f.Z);
    EXPECT_EQ(Pitch, 0);
    EXPECT_EQ(Walkers[0].Face.X, 0);
    EXPECT_EQ(Walkers[0].Face.Z, 0.005);
    EXPECT_EQ(LastMouseX, 512);
    EXPECT_EQ(LastMouseY, 384);
    int cx = 0, cy = 0;
    Cursor(cx, cy);
    EXPECT_EQ(cx, 1000);  // no wrap either
    EXPECT_EQ(cy, 700);
}

}  // namespace
