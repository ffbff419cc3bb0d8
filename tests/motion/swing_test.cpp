#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motion/motion.h"
#include "motion_fixture.h"

namespace {

// Swing and spread through whole motion steps, so that the rate magnitude
// comes from the step and only the sign from the swing itself.
class SwingTest : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        std::vector<std::string> rows(9, std::string(9, '#'));
        for (int r = 1; r <= 7; ++r)
            for (int c = 1; c <= 7; ++c)
                rows[r][c] = ' ';
        rows[4][4] = '@';
        BuildTestMaze(rows);
    }

    // SwingAngle after each of n steps of the player.
    static std::vector<double> Swings(int n)
    {
        std::vector<double> out;
        for (int i = 0; i < n; ++i) {
            StepWalker(0);
            out.push_back(Walkers[0].SwingAngle);
        }
        return out;
    }
    static std::vector<double> Spreads(int n)
    {
        std::vector<double> out;
        for (int i = 0; i < n; ++i) {
            StepWalker(0);
            out.push_back(Walkers[0].SpreadAngle);
        }
        return out;
    }
};

TEST_F(SwingTest, RunningSwingsFifteenPerTickAndTurnsAtForty)
{
    // Running on the spot swings as well.
    Walkers[0].RunKey = true;
    const std::vector<double> expected = {15, 30, 40, 25, 10, -5, -20, -35, -40, -25, -10, 5};
    EXPECT_EQ(Swings(12), expected);
    EXPECT_EQ(Walkers[0].SpreadAngle, 0.0);
}

TEST_F(SwingTest, WalkingSwingsFiveAndComesToRestAtZero)
{
    Hold(0, KeyForward);
    std::vector<double> expected;
    for (int a = 5; a <= 40; a += 5)
        expected.push_back(a);
    for (int a = 35; a >= -10; a -= 5)
        expected.push_back(a);
    EXPECT_EQ(Swings(static_cast<int>(expected.size())), expected);
    // Released at -10 on the way down: on to -40, back up and rest at 0.
    Hold(0, KeyForward, false);
    std::vector<double> after = Swings(20);
    const std::vector<double> back = {-15, -20, -25, -30, -35, -40, -35, -30, -25, -20, -15, -10, -5, 0, 0};
    after.resize(back.size());
    EXPECT_EQ(after, back);
    EXPECT_EQ(Walkers[0].SwingRate, 5.0);
}

TEST_F(SwingTest, RunRateKeepsTheDirectionOfTheSwing)
{
    // Swinging down at 5; running takes over at 15 in the same direction.
    Walkers[0].SwingAngle = 20;
    Walkers[0].SwingRate = -5;
    Walkers[0].RunKey = true;
    const std::vector<double> expected = {5, -10, -25, -40, -25};
    EXPECT_EQ(Swings(5), expected);
}

TEST_F(SwingTest, StandingStillChangesNothing)
{
    const std::vector<double> zeros(5, 0.0);
    EXPECT_EQ(Swings(5), zeros);
    EXPECT_EQ(Walkers[0].SpreadAngle, 0.0);
    EXPECT_EQ(Walkers[0].SpreadRate, 5.0);
}

TEST_F(SwingTest, SideStepOpensAndClosesTheLegsWithoutSwinging)
{
    Hold(0, KeyStrafeLeft);
    std::vector<double> expected;
    for (int a = 5; a <= 40; a += 5)
        expected.push_back(a);
    for (int a = 35; a >= 0; a -= 5)
        expected.push_back(a);
    expected.push_back(5);
    expected.push_back(10);
    EXPECT_EQ(Spreads(static_cast<int>(expected.size())), expected);
    EXPECT_EQ(Walkers[0].SwingAngle, 0.0);
    // Released while opening: one more step open, then the legs close at 5
    // per tick and stay closed.
    Hold(0, KeyStrafeLeft, false);
    const std::vector<double> closing = {15, 10, 5, 0, 0};
    EXPECT_EQ(Spreads(5), closing);
}

TEST_F(SwingTest, SideStepWhileRunningDoesNotSpread)
{
    Hold(0, KeyStrafeRight);
    Walkers[0].RunKey = true;
    Spreads(3);
    EXPECT_EQ(Walkers[0].SpreadAngle, 0.0);
    EXPECT_EQ(Walkers[0].SwingAngle, 40.0);
}

struct TDiagonalCase {
    int Move, Strafe;
    double Sign;  // SpreadAngle = Sign * SwingAngle
};

TEST_F(SwingTest, DiagonalWalkingTiesTheSpreadToTheSwing)
{
    const TDiagonalCase cases[] = {
        {KeyForward, KeyStrafeRight, -1},
        {KeyForward, KeyStrafeLeft, 1},
        {KeyBack, KeyStrafeLeft, -1},
        {KeyBack, KeyStrafeRight, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        Hold(0, c.Move);
        Hold(0, c.Strafe);
        for (int t = 0; t < 12; ++t) {
            StepWalker(0);
            ASSERT_EQ(Walkers[0].SpreadAngle, c.Sign * Walkers[0].SwingAngle) << c.Move << " " << c.Strafe << " tick " << t;
        }
        ASSERT_NE(Walkers[0].SwingAngle, 0.0);
        // Dropping the walk control: a negative spread climbs back to 0.
        Hold(0, c.Move, false);
        Hold(0, c.Strafe, false);
        Walkers[0].SpreadAngle = -15;
        Walkers[0].SpreadRate = -5;
        SwingLimbs(0);
        EXPECT_EQ(Walkers[0].SpreadAngle, -20) << "one more step the old way, then the rate turns";
        EXPECT_EQ(Walkers[0].SpreadRate, 5);
        SwingLimbs(0);
        EXPECT_EQ(Walkers[0].SpreadAngle, -15);
    }
}

TEST_F(SwingTest, HeldJumpStopsTheSwingAtZeroUntilTheNextJump)
{
    // Coming back from -20 when the jump key goes down and stays down.
    TWalker& P = Walkers[0];
    P.SwingAngle = -20;
    P.SwingRate = 5;
    P.JumpKey = true;
    std::vector<double> expected = {-15, -10, -5, 0};
    expected.resize(16, 0.0);  // frozen at 0 for the rest of the jump, landing on tick 16
    expected.push_back(5);     // the next jump clears JumpSwingDone
    expected.push_back(10);
    const std::vector<double> got = Swings(18);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(P.JumpSwingDone);
}

TEST_F(SwingTest, JumpSwingEndsAtLandingWhenTheKeyIsHeld)
{
    // Swinging at 40 on a landing with the jump key held: the swing stops
    // there until the next jump starts.
    TWalker& P = Walkers[0];
    P.JumpKey = true;
    for (int t = 0; t < 15; ++t)
        StepWalker(0);
    ASSERT_TRUE(P.Jumping);
    P.SwingAngle = 40;
    StepWalker(0);  // lands
    EXPECT_FALSE(P.Jumping);
    EXPECT_TRUE(P.JumpSwingDone);
    EXPECT_EQ(P.SwingAngle, 40);  // the swing of the landing tick is not advanced
    StepWalker(0);                // next jump
    EXPECT_TRUE(P.Jumping);
    EXPECT_FALSE(P.JumpSwingDone);
}

}  // namespace
