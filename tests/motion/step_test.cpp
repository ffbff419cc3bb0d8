#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "maze/maze_draw.h"
#include "motion/motion.h"
#include "motion_fixture.h"

namespace {

// A room of 13 x 13 open positions; the player starts in the middle, at
// (13, 0.68, 13). Fill ' ' leaves the sky open, '^' puts a ceiling on.
std::vector<std::string> Room(char fill)
{
    std::vector<std::string> rows(15, std::string(15, '#'));
    for (int r = 1; r <= 13; ++r)
        for (int c = 1; c <= 13; ++c)
            rows[r][c] = fill;
    rows[7][7] = '@';
    return rows;
}

class StepTest : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        BuildTestMaze(Room(' '));
    }
};

struct TAirCase {
    const char* Name;
    bool Jump, Run;
    int Ticks;       // ticks in the air, the landing tick included
    double Highest;  // highest Pos.Y
    int HighestAt;   // tick of the highest Pos.Y
};

TEST_F(StepTest, OneTickOfJumpOrHopFliesItsWholeCourse)
{
    const TAirCase cases[] = {
        {"jump", true, false, 16, 1.048, 8},
        {"hop", false, true, 6, 0.728, 3},
        {"jump with hop", true, true, 23, 1.428, 11},
    };
    for (const auto& c : cases) {
        SetUp();
        TWalker& P = Walkers[0];
        P.JumpKey = c.Jump;
        P.RunKey = c.Run;
        int ticks = 0, highestAt = 0;
        double highest = P.Pos.Y;
        do {
            StepWalker(0);
            P.JumpKey = P.RunKey = false;
            ++ticks;
            if (P.Pos.Y > highest) {
                highest = P.Pos.Y;
                highestAt = ticks;
            }
        } while ((P.Jumping || P.Hopping) && ticks < 100);
        EXPECT_EQ(ticks, c.Ticks) << c.Name;
        EXPECT_NEAR(highest, c.Highest, 1e-9) << c.Name;
        EXPECT_EQ(highestAt, c.HighestAt) << c.Name;
        EXPECT_DOUBLE_EQ(P.Pos.Y, 0.68) << c.Name;
        EXPECT_EQ(P.JumpLift, 0.0) << c.Name;
        EXPECT_EQ(P.HopLift, 0.0) << c.Name;
        // The course is kept and nothing moved sideways.
        EXPECT_EQ(P.Pos.X, 13.0) << c.Name;
        EXPECT_EQ(P.Pos.Z, 13.0) << c.Name;
        // At rest afterwards the walker dips and lands on every tick.
        StepWalker(0);
        EXPECT_DOUBLE_EQ(P.Pos.Y, 0.68) << c.Name;
        EXPECT_FALSE(P.Jumping || P.Hopping) << c.Name;
    }
}

TEST_F(StepTest, JumpWhileHoppingStartsFromTheRestHeight)
{
    TWalker& P = Walkers[0];
    P.RunKey = true;
    StepWalker(0);
    P.RunKey = false;
    StepWalker(0);
    ASSERT_GT(P.Pos.Y, 0.7);
    ASSERT_TRUE(P.Hopping);
    P.JumpKey = true;
    StepWalker(0);
    // From GroundY with the fresh air time, lifted by both lifts.
    EXPECT_NEAR(P.Pos.Y, 0.68 - 0.012 + 0.1 + 0.04, 1e-12);
    EXPECT_NEAR(P.AirTime, 0.001, 1e-15);
    EXPECT_TRUE(P.Jumping);
    EXPECT_TRUE(P.Hopping);
}

TEST_F(StepTest, HeldJumpKeyJumpsAgainRightAfterLanding)
{
    TWalker& P = Walkers[0];
    P.JumpKey = true;
    for (int t = 1; t <= 16; ++t)
        StepWalker(0);
    EXPECT_FALSE(P.Jumping);
    EXPECT_DOUBLE_EQ(P.Pos.Y, 0.68);
    EXPECT_TRUE(P.JumpSwingDone);
    StepWalker(0);
    EXPECT_TRUE(P.Jumping);
    EXPECT_NEAR(P.Pos.Y, 0.768, 1e-12);
}

// Per-tick distance along +z: the move factor of each held tick.
TEST_F(StepTest, ForwardMomentumGrowsToTheCapAndCoasts)
{
    TWalker& P = Walkers[0];
    P.Face = {0.0, 0.005};
    P.Pos.Z = 1.0;  // room to walk to z 25
    P.CellIndex = CellAt(1, 7);
    const double unit = 0.005 * 2.5;
    Hold(0, KeyForward);
    for (int n = 1; n <= 40; ++n) {
        const double z0 = P.Pos.Z;
        StepWalker(0);
        const double expected = n <= 33 ? std::pow(1.05, n - 1) : 5.0;
        ASSERT_NEAR(P.Pos.Z - z0, unit * expected, 1e-12) << "held tick " << n;
    }
    EXPECT_NEAR(P.Pos.Z - 1.0, unit * ((std::pow(1.05, 33) - 1.0) / 0.05 + 7 * 5.0), 1e-9);
    Hold(0, KeyForward, false);
    for (int n = 1; n <= 17; ++n) {
        const double z0 = P.Pos.Z;
        StepWalker(0);
        ASSERT_NEAR(P.Pos.Z - z0, unit * 5.0 / std::pow(1.1, n - 1), 1e-12) << "coasting tick " << n;
    }
    const double z0 = P.Pos.Z;
    StepWalker(0);
    EXPECT_EQ(P.Pos.Z, z0);
    EXPECT_EQ(P.Momentum[KeyForward], 1.0);
    EXPECT_EQ(P.Pos.X, 13.0);
}

TEST_F(StepTest, RunningAtFullMomentumCoversPointTwoPerTick)
{
    TWalker& P = Walkers[0];
    P.Pos.Z = 1.0;
    P.CellIndex = CellAt(1, 7);
    P.Momentum[KeyForward] = 5.0;
    Hold(0, KeyForward);
    P.RunKey = true;
    const double z0 = P.Pos.Z;
    StepWalker(0);
    // The default direction is StepLength / 2 of a single-precision 0.01.
    EXPECT_NEAR(P.Pos.Z - z0, 0.2, 1e-8);
    EXPECT_NEAR(P.Pos.Z - z0, static_cast<double>(StepLength) / 2.0 * 5.0 * 8.0, 1e-15);
    EXPECT_EQ(P.SwingRate, 15.0);
}

double Heading(const TVecXZ& f)
{
    return std::atan2(f.Z, f.X);
}

TEST_F(StepTest, TurnAnglesGrowByHalfToTheCapAndCoastFourTicks)
{
    TWalker& P = Walkers[0];
    const double step = static_cast<double>(TurnStep);
    // Held: 0.02, 0.03, 0.045, 0.0675 and then the capped 0.1; a left turn
    // lowers the heading measured from +x toward +z.
    const double held[] = {1.0, 1.5, 2.25, 3.375, 5.0, 5.0, 5.0};
    Hold(0, KeyTurnLeft);
    for (double f : held) {
        const double h0 = Heading(P.Face);
        StepWalker(0);
        EXPECT_NEAR(h0 - Heading(P.Face), step * f, 1e-12);
    }
    Hold(0, KeyTurnLeft, false);
    const double coast[] = {5.0, 5.0 / 1.5, 5.0 / 2.25, 5.0 / 3.375, 0.0};
    for (double f : coast) {
        const double h0 = Heading(P.Face);
        StepWalker(0);
        EXPECT_NEAR(h0 - Heading(P.Face), step * f, 1e-12);
    }
    EXPECT_EQ(P.Momentum[KeyTurnLeft], 1.0);
    // The turned facing length stays, and the right turn goes the other way.
    EXPECT_NEAR(std::hypot(P.Face.X, P.Face.Z), static_cast<double>(StepLength) / 2.0, 1e-15);
    Hold(0, KeyTurnRight);
    const double h0 = Heading(P.Face);
    StepWalker(0);
    EXPECT_NEAR(Heading(P.Face) - h0, step, 1e-12);
}

TEST_F(StepTest, NewFacingSteersOnlyOnTheGroundAndFromTheNextTick)
{
    TWalker& P = Walkers[0];
    Hold(0, KeyTurnLeft);
    Hold(0, KeyForward);
    StepWalker(0);
    // The move of this tick still went along the old facing.
    EXPECT_EQ(P.Pos.X, 13.0);
    EXPECT_NE(P.Face.X, 0.0);
    EXPECT_EQ(P.Move.X, 0.0);
    const TVecXZ turned = P.Face;
    StepWalker(0);
    EXPECT_EQ(P.Move.X, turned.X);
    EXPECT_EQ(P.Move.Z, turned.Z);
    EXPECT_NE(P.Pos.X, 13.0);

    // In the air the course stays while the facing turns.
    Hold(0, KeyForward, false);
    P.JumpKey = true;
    StepWalker(0);
    P.JumpKey = false;
    const TVec3 course = P.Move;
    for (int t = 0; t < 5; ++t)
        StepWalker(0);
    EXPECT_EQ(P.Move.X, course.X);
    EXPECT_EQ(P.Move.Z, course.Z);
    EXPECT_NE(P.Face.X, course.X);
}

struct TStrafeCase {
    int Key;
    double Dir;  // facing +z, right is -x
};

TEST_F(StepTest, StrafesGoSidewaysOfTheTravelDirectionAtGroundLevel)
{
    const TStrafeCase cases[] = {{KeyStrafeRight, -1.0}, {KeyStrafeLeft, 1.0}};
    const double len = static_cast<double>(StepLength) / 2.0;
    for (const auto& c : cases) {
        SetUp();
        TWalker& P = Walkers[0];
        P.Move.Y = 0.001;  // strafes never move in height, unlike forward
        Hold(0, c.Key);
        StepWalker(0);
        EXPECT_NEAR(P.Pos.X - 13.0, c.Dir * len * 2.5, 1e-15);
        EXPECT_NEAR(P.Pos.Z, 13.0, 1e-15);
        EXPECT_EQ(P.Pos.Y, 0.68);
        EXPECT_NEAR(P.Side.X, c.Dir * len, 1e-15);
        EXPECT_DOUBLE_EQ(P.Momentum[c.Key], 1.05);
    }
}

TEST_F(StepTest, PlayerInModeTwoStandsWhileBotsCopyHisControls)
{
    WalkerCount = 2;
    PlaceAt(1, 3, 3);
    TWalker& P = Walkers[0];
    TWalker& B = Walkers[1];
    P.Mode = B.Mode = 2;
    Hold(0, KeyForward);
    Hold(0, KeyStrafeLeft);
    Hold(0, KeyTurnLeft);
    P.JumpKey = true;
    const TVec3 bot0 = B.Pos;
    StepWalker(0);
    EXPECT_EQ(P.Pos.X, 13.0);
    EXPECT_EQ(P.Pos.Z, 13.0);
    EXPECT_EQ(P.Momentum[KeyForward], 1.0);
    EXPECT_EQ(P.Momentum[KeyStrafeLeft], 1.0);
    EXPECT_GT(P.Pos.Y, 0.68);  // jumps
    EXPECT_NE(P.Face.X, 0.0);  // turns
    StepWalker(1);
    EXPECT_TRUE(B.Keys[KeyForward]);
    EXPECT_TRUE(B.Keys[KeyStrafeLeft]);
    EXPECT_FALSE(B.RunKey);  // copied from the player over the chase's run
    EXPECT_TRUE(B.JumpKey);
    EXPECT_GT(B.Pos.Z, bot0.Z);
    EXPECT_GT(B.Pos.X, bot0.X);
    EXPECT_GT(B.Pos.Y, 0.68);
}

struct THeadRoomCase {
    char Fill;
    double Y0;
    double Y1;
};

TEST_F(StepTest, LiftIsWithheldWhenTheHeadWouldReachACeiling)
{
    // Jumping, AirTime 0.004 before the tick: a fall of 0.06 and a lift of 0.1.
    const THeadRoomCase cases[] = {
        {'^', 1.5, 1.54},   // under a ceiling, room to rise
        {'^', 1.97, 1.91},  // 2.01 would touch the ceiling: only the fall
        {' ', 1.97, 2.01},  // no ceiling
    };
    for (const auto& c : cases) {
        SetUp();
        BuildTestMaze(Room(c.Fill));
        TWalker& P = Walkers[0];
        ASSERT_EQ(Cells[P.CellIndex].Faces[FaceCeiling], c.Fill == '^');
        P.Pos.Y = c.Y0;
        P.Jumping = true;
        P.JumpLift = 0.1;
        P.AirTime = 0.004;
        StepWalker(0);
        EXPECT_NEAR(P.Pos.Y, c.Y1, 1e-12) << c.Fill << " " << c.Y0;
    }
}

TEST_F(StepTest, JumpUnderACeilingNeverBringsTheHeadToTwo)
{
    // On another walker's head the jump with hop would peak near 2.1.
    BuildTestMaze(Room('^'));
    WalkerCount = 2;
    TWalker& P = Walkers[0];
    Walkers[1].Pos = P.Pos;
    Walkers[1].PrevPos = P.Pos;
    Walkers[1].CellIndex = P.CellIndex;
    P.Pos.Y = P.GroundY = 1.36;
    P.JumpKey = P.RunKey = true;
    StepWalker(0);
    P.JumpKey = P.RunKey = false;
    double highest = 0;
    for (int t = 0; t < 40; ++t) {
        highest = std::max(highest, P.Pos.Y);
        StepWalker(0);
    }
    EXPECT_LT(highest, 2.0);
    EXPECT_GT(highest, 1.9);
    EXPECT_DOUBLE_EQ(P.Pos.Y, 1.36);  // back on the other's head
}

// Three cells: 1 at line 0 column 0, 2 at line 1 column 0, 3 at line 1
// column 1; the block at line 0 column 1 has only open sides around it.
class MembershipTest : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        BuildTestMaze({" #", "  "});
        ASSERT_EQ(CellCount, 3);
        WalkerCount = 1;
    }
    static void HideAll()
    {
        for (int32_t n = 1; n <= CellCount; ++n)
            Cells[n].Visible = false;
    }
    static bool AnyVisible()
    {
        for (int32_t n = 1; n <= CellCount; ++n)
            if (Cells[n].Visible)
                return true;
        return false;
    }
};

TEST_F(MembershipTest, StayingInTheCellMakesNoSearch)
{
    TWalker& P = Walkers[0];
    P.Pos = {-1.0, 0.68, 1.0};
    P.CellIndex = 2;
    Hold(0, KeyForward);
    HideAll();
    StepWalker(0);
    EXPECT_EQ(P.CellIndex, 2);
    EXPECT_FALSE(AnyVisible());
}

TEST_F(MembershipTest, CrossingIntoTheNextCellChangesTheCell)
{
    TWalker& P = Walkers[0];
    P.Pos = {-0.005, 0.68, 1.0};
    P.Face = {0.005, 0.0};
    P.CellIndex = 2;
    Hold(0, KeyForward);
    HideAll();
    StepWalker(0);
    EXPECT_EQ(P.CellIndex, 3);
    EXPECT_NEAR(P.Pos.X, 0.0075, 1e-15);
    EXPECT_TRUE(AnyVisible());  // the player's search refreshed visibility

    // A bot crossing back does not touch the visibility.
    WalkerCount = 2;
    TWalker& B = Walkers[1];
    B.Mode = 4;
    B.Pos = {0.005, 0.68, 1.0};
    B.Face = {-0.005, 0.0};
    B.CellIndex = 3;
    B.Keys[KeyForward] = true;
    RandSeed = 1;  // the first draw, Random(20), is 0: an event, but no clearing
    P.Pos = {-1.5, 0.68, 1.5};
    HideAll();
    StepWalker(1);
    EXPECT_EQ(B.CellIndex, 2);
    EXPECT_FALSE(AnyVisible());
}

struct TPutBackCase {
    int32_t OldIndex;  // the recorded cell; the walker stands in cell 2
    int32_t Expected;
    double Z;          // cell 3 has a wall toward the block on its -z side
};

TEST_F(MembershipTest, MoveIntoABlockIsUndoneInXAndZOnly)
{
    // Moving diagonally from cell 2's corner into the block; the restored point
    // is looked up from the old index upward.
    const TPutBackCase cases[] = {{2, 2, 0.004}, {1, 2, 0.004}, {3, 3, 17.0 / 52.0}};
    for (const auto& c : cases) {
        SetUp();
        TWalker& P = Walkers[0];
        P.Pos = {-0.004, 0.68, 0.004};
        P.Face = {0.005 / std::sqrt(2.0), -0.005 / std::sqrt(2.0)};
        P.CellIndex = c.OldIndex;
        Hold(0, KeyForward);
        P.JumpKey = true;
        HideAll();
        StepWalker(0);
        EXPECT_EQ(P.Pos.X, -0.004) << c.OldIndex;
        EXPECT_EQ(P.Pos.Z, c.Z) << c.OldIndex;
        EXPECT_NEAR(P.Pos.Y, 0.768, 1e-12) << c.OldIndex;  // the height change stays
        EXPECT_EQ(P.CellIndex, c.Expected) << c.OldIndex;
        EXPECT_TRUE(AnyVisible()) << c.OldIndex;  // searched, so refreshed
        EXPECT_GT(P.Momentum[KeyForward], 1.0) << c.OldIndex;
    }
}

TEST_F(MembershipTest, OnlyXAndZDecideMembership)
{
    TWalker& P = Walkers[0];
    P.Pos = {-1.0, 25.0, 1.0};
    P.GroundY = 0.68;
    P.CellIndex = 2;
    HideAll();
    StepWalker(0);
    EXPECT_EQ(P.CellIndex, 2);
    EXPECT_FALSE(AnyVisible());
}

struct TViewCase {
    bool Full;
    float Target[3];
    float Spot[3];
};

TEST_F(StepTest, PlayerCarriesTheLookTargetAndLight)
{
    // Facing (0, 0.005) at (13, 0.68, 13), Move.Y 0.002, CamForward (0.003, -0.001, 0.004).
    const TViewCase cases[] = {
        {true, {13.003f, 0.679f, 13.004f}, {0.003f, -0.001f, 0.004f}},
        {false, {13.0f, 0.682f, 13.005f}, {0.0f, 0.002f, 0.005f}},
    };
    for (const auto& c : cases) {
        SetUp();
        FullScreen = c.Full;
        CamForward = {0.003, -0.001, 0.004};
        Walkers[0].Move.Y = 0.002;
        StepWalker(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(LookTarget[i], c.Target[i]) << c.Full << i;
            EXPECT_FLOAT_EQ(SpotDirection[i], c.Spot[i]) << c.Full << i;
        }
        EXPECT_EQ(LightPosition[0], 13.0f);
        EXPECT_EQ(LightPosition[1], 2.0f);
        EXPECT_EQ(LightPosition[2], 13.0f);
        EXPECT_EQ(LightPosition[3], 1.0f);
    }
    // Bots move neither.
    WalkerCount = 2;
    PlaceAt(1, 3, 3);
    Walkers[1].Mode = 4;
    LookTarget[0] = -7.0f;
    StepWalker(1);
    EXPECT_EQ(LookTarget[0], -7.0f);
    EXPECT_EQ(LightPosition[0], 13.0f);
}

TEST_F(StepTest, SupportWalkingAwayLetsTheWalkerSinkAtItsLastFallRate)
{
    TWalker& P = Walkers[0];
    P.Pos.Y = 1.0;
    P.GroundY = 0.68;
    P.AirTime = 0.01;
    StepWalker(0);
    EXPECT_NEAR(P.Pos.Y, 0.88, 1e-12);
    StepWalker(0);
    EXPECT_NEAR(P.Pos.Y, 0.76, 1e-12);
    StepWalker(0);
    EXPECT_DOUBLE_EQ(P.Pos.Y, 0.68);
}

}  // namespace
