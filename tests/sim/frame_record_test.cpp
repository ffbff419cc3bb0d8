// The blend of two ticks' records that a smooth frame draws: in between for
// positions, limbs and the eye, headings and the camera turned the shorter
// way at their lengths, a walker put elsewhere shown there at once, and the
// look kept live from mouse look.

#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera.h"
#include "sim/frame_record.h"
#include "sim/sim.h"
#include "walkers/walker.h"

namespace {

class FrameRecordTest : public ::testing::Test {
protected:
    TFrameRecord A{}, B{};

    // The two records pass for consecutive ticks, 7 and 8, and each test changes just what it
    // checks. Resetting the globals keeps one test's DemoTick, FrameRecords or ForwardLength from
    // reaching the next.
    void SetUp() override
    {
        ResetSimGlobals();
        ResetWalkerGlobals();
        ResetCameraGlobals();
        A.Valid = B.Valid = true;
        A.Tick = 7;
        B.Tick = 8;
        A.WalkerCount = B.WalkerCount = 2;
        // Between the records the camera turns a quarter, from -Z to -X, at length 0.1.
        A.CamForward = {0, 0, -0.1};
        B.CamForward = {-0.1, 0, 0};
        A.CamUp = B.CamUp = {0, 1, 0};
        A.CamSide = {0.1, 0, 0};
        B.CamSide = {0, 0, -0.1};
    }
};

TEST_F(FrameRecordTest, InBetweenAtTheFraction)
{
    // The walker moves about 0.24 in all, little enough to be blended and not taken for a jump.
    A.Walker[1] = {{1, 0.68, 1}, {0.01, 0, 0}, {0.1, 0}, 10, 0};
    B.Walker[1] = {{1.2, 0.78, 0.9}, {0.01, 0, 0}, {0.1, 0}, 20, -4};
    A.EyeHeight = 0.68f;
    B.EyeHeight = 0.73f;
    A.CamDistance = 700;
    B.CamDistance = 715;
    A.LookTarget[0] = 1;
    B.LookTarget[0] = 2;
    for (double t : {0.0, 0.25, 1.0}) {
        SCOPED_TRACE(t);
        const TFrameRecord r = BlendFrameRecords(A, B, t);
        EXPECT_NEAR(r.Walker[1].Pos.X, 1 + 0.2 * t, 1e-12);
        EXPECT_NEAR(r.Walker[1].Pos.Y, 0.68 + 0.1 * t, 1e-12);
        EXPECT_NEAR(r.Walker[1].Pos.Z, 1 - 0.1 * t, 1e-12);
        EXPECT_NEAR(r.Walker[1].SwingAngle, 10 + 10 * t, 1e-12);
        EXPECT_NEAR(r.Walker[1].SpreadAngle, -4 * t, 1e-12);
        // Float fields get a wider tolerance than the doubles, as 0.68f is already rounded.
        EXPECT_NEAR(r.EyeHeight, 0.68 + 0.05 * t, 1e-6);
        EXPECT_NEAR(r.CamDistance, 700 + 15 * t, 1e-9);
        EXPECT_NEAR(r.LookTarget[0], 1 + t, 1e-6);
    }
}

TEST_F(FrameRecordTest, HeadingsAndTheCameraTurnTheShorterWayKeepingTheirLengths)
{
    struct TCase {
        double From, To, Half;  // headings in degrees
    };
    // Averaging the degrees would fail here: 350 and 10 give 180, while the shorter way passes
    // through 0.
    for (const TCase& c : {TCase{170, -170, 180}, TCase{-170, 170, 180}, TCase{10, 90, 50}, TCase{350, 10, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.From << " to " << c.To);
        const double f = c.From * M_PI / 180, g = c.To * M_PI / 180;
        A.Walker[1].Face = {std::cos(f) * 0.1, std::sin(f) * 0.1};
        B.Walker[1].Face = {std::cos(g) * 0.1, std::sin(g) * 0.1};
        const TVecXZ r = BlendFrameRecords(A, B, 0.5).Walker[1].Face;
        // The remainder folds whole turns away, so a result of -180 where 180 is wanted counts as
        // no difference.
        EXPECT_NEAR(std::remainder(std::atan2(r.Z, r.X) * 180 / M_PI - c.Half, 360), 0, 1e-9);
        // Blending X and Z separately would shorten the vector: from 10 to 90 degrees the midpoint
        // has length 0.1 * cos(40), about 0.077.
        EXPECT_NEAR(std::hypot(r.X, r.Z), 0.1, 1e-12);
    }
    const TFrameRecord r = BlendFrameRecords(A, B, 0.5);
    EXPECT_NEAR(VecLength(r.CamForward), 0.1, 1e-12);
    // Halfway through the quarter turn X and Z are equal and negative, about -0.071 each.
    EXPECT_NEAR(r.CamForward.X, r.CamForward.Z, 1e-12);
    EXPECT_LT(r.CamForward.X, 0);
}

TEST_F(FrameRecordTest, AWalkerPutElsewhereIsShownThereAtOnce)
{
    // Walker 0 jumps by 8 and must appear at 9, not at the midpoint 5, and the look target with
    // it. Walker 1 moves 0.1 in the same records and is still blended, so one walker's jump
    // doesn't stop the others' blending.
    A.Walker[0].Pos = {1, 0.68, 1};
    B.Walker[0].Pos = {9, 0.68, 1};
    A.LookTarget[0] = 1;
    B.LookTarget[0] = 9;
    A.Walker[1].Pos = {3, 0.68, 3};
    B.Walker[1].Pos = {3.1, 0.68, 3};
    const TFrameRecord r = BlendFrameRecords(A, B, 0.5);
    EXPECT_EQ(r.Walker[0].Pos.X, 9);
    EXPECT_EQ(r.LookTarget[0], 9);
    EXPECT_NEAR(r.Walker[1].Pos.X, 3.05, 1e-12);
}

TEST_F(FrameRecordTest, BlendableOnlyForTheLastTwoTicksOfTheGameAsItIs)
{
    WalkerCount = 2;
    // DemoTick is one past the newer record's tick, 8, which is how it stands once that tick is
    // done.
    DemoTick = 9;
    FrameRecords[0] = A;
    FrameRecords[1] = B;
    EXPECT_TRUE(FrameRecordsBlendable());
    DemoTick = 10;  // a tick ran without saving: a state put back, say
    EXPECT_FALSE(FrameRecordsBlendable());
    DemoTick = 9;
    FrameRecords[0].Tick = 8;  // the same tick twice, as when a rollback steps it again
    EXPECT_FALSE(FrameRecordsBlendable());
    // Puts tick 7 back, so that the screen mode is the one thing left to refuse.
    FrameRecords[0] = A;
    FrameRecords[1].FullScreen = true;  // F10 between them
    EXPECT_FALSE(FrameRecordsBlendable());
}

TEST_F(FrameRecordTest, TheLiveLookIsWhatTheNextTickMakesOfIt)
{
    ForwardLength = 0.1;
    TFrameRecord live = B;
    live.CamForward = {0, -0.05, 0.05};
    live.Pitch = 30;
    TFrameRecord r = BlendFrameRecords(A, B, 0.5);
    // Set after the blend, and different from live's position, to show that the look starts from
    // where the walker is drawn.
    r.Walker[0].Pos = {2, 0.68, 3};
    KeepLiveLook(r, live);
    EXPECT_EQ(r.Pitch, 30);
    EXPECT_FLOAT_EQ(r.LookTarget[0], 2.0f);
    // The target is the drawn position plus the live forward: 0.68 - 0.05 = 0.63, and 3 + 0.05 =
    // 3.05 along Z.
    EXPECT_FLOAT_EQ(r.LookTarget[1], 0.63f);
    EXPECT_FLOAT_EQ(r.LookTarget[2], 3.05f);
    EXPECT_FLOAT_EQ(r.SpotDirection[2], 0.05f);
    EXPECT_NEAR(r.Walker[0].Face.X, 0, 1e-12);
    // The facing drops the forward's vertical part and is stretched to ForwardLength, so 0.05
    // along Z becomes 0.1.
    EXPECT_NEAR(r.Walker[0].Face.Z, 0.1, 1e-12);
}

}  // namespace
