#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "camera/camera.h"
#include "motion/motion.h"
#include "motion_fixture.h"

namespace {

// The first seed from 1 upward for which the given draws come out as wanted.
uint32_t FindSeed(const std::function<bool()>& draws)
{
    for (uint32_t s = 1;; ++s) {
        RandSeed = s;
        if (draws())
            return s;
    }
}

// Neither an event nor a clearing: the behaviour's own steps stand alone.
bool Quiet()
{
    return Random(20) != 0 && Random(30) != 0;
}

class BehaviourTest : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        WalkerCount = 2;
        Bot().Pos = {0.0, 0.68, 0.0};
        Walkers[0].Pos = {0.0, 0.68, 5.0};
    }
    static TWalker& Bot() { return Walkers[1]; }
    // Travel direction of the given heading in degrees, length StepLength / 2.
    static void Heading(double degrees)
    {
        const double a = degrees * std::numbers::pi / 180.0;
        Bot().Move = {0.005 * std::cos(a), 0.0, 0.005 * std::sin(a)};
    }
    static void PlayerAt(double degrees, double distance)
    {
        const double a = degrees * std::numbers::pi / 180.0;
        Walkers[0].Pos = {distance * std::cos(a), 0.68, distance * std::sin(a)};
    }
};

struct THeadingCase {
    double U, T;  // travel heading, bearing of the player
    bool Left, Right;
};

TEST_F(BehaviourTest, ChasingBotTurnsTowardThePlayersBearing)
{
    const THeadingCase cases[] = {
        {10, 60, false, true},     // no wrap, heading grows: right
        {260, 10, true, false},    // same signs: left the long way round
        {-80, 260, true, false},   // wrapped to 280 > 260: left, the short way
        {-170, 170, true, false},  // wrapped to 190
        {170, -170, false, true},  // bearing wrapped to 190
        {14, 16, false, true},     // 1 and 2: turns though 2 degrees apart
        {50, 53, false, false},    // 5 and 5: dead band
    };
    for (const auto& c : cases) {
        SetUp();
        Bot().Mode = 1;
        Heading(c.U);
        PlayerAt(c.T, 5.0);
        const uint32_t seed = FindSeed(Quiet);
        RandSeed = seed;
        ThinkBot(1);
        EXPECT_EQ(Bot().Keys[KeyTurnLeft], c.Left) << c.U << " -> " << c.T;
        EXPECT_EQ(Bot().Keys[KeyTurnRight], c.Right) << c.U << " -> " << c.T;
        EXPECT_TRUE(Bot().RunKey);
        EXPECT_TRUE(Bot().Keys[KeyForward]);
        EXPECT_FALSE(Bot().Halted);
        EXPECT_EQ(RandSeed, SeedAfter(seed, 2));
    }
}

struct TBandCase {
    double MX, MZ;  // travel direction with an exact heading
    double U;       // that heading
    double T;       // bearing of the player
};

TEST_F(BehaviourTest, DeadBandRoundsHalvesToEven)
{
    // 45 / 10 and -45 / 10 go to 4 and -4, the bearing's tenth rounds the same.
    const TBandCase cases[] = {
        {1.0, 1.0, 45.0, 40.5},
        {1.0, -1.0, -45.0, -40.5},
        {-1.0, 1.0, 135.0, 138.0},
    };
    for (const auto& c : cases) {
        SetUp();
        Bot().Mode = 1;
        Bot().Move = {c.MX * 0.004, 0.0, c.MZ * 0.004};
        ASSERT_EQ(HeadingDegrees(Bot().Move.X, Bot().Move.Z), c.U);
        PlayerAt(c.T, 5.0);
        Bot().Keys[KeyTurnLeft] = Bot().Keys[KeyTurnRight] = true;
        RandSeed = FindSeed(Quiet);
        ThinkBot(1);
        EXPECT_FALSE(Bot().Keys[KeyTurnLeft]) << c.U;
        EXPECT_FALSE(Bot().Keys[KeyTurnRight]) << c.U;
    }
}

struct TOnPlayerCase {
    double U;
    bool Left, Right;
};

TEST_F(BehaviourTest, BotOnThePlayerSeesBearingNinety)
{
    const TOnPlayerCase cases[] = {{90, false, false}, {0, false, true}, {180, true, false}};
    for (const auto& c : cases) {
        SetUp();
        Bot().Mode = 2;
        Heading(c.U);
        Walkers[0].Pos = Bot().Pos;
        RandSeed = FindSeed([] { return Random(10) != 0 && Quiet(); });
        ThinkBot(1);
        EXPECT_EQ(Bot().Keys[KeyTurnLeft], c.Left) << c.U;
        EXPECT_EQ(Bot().Keys[KeyTurnRight], c.Right) << c.U;
        EXPECT_FALSE(Bot().RunKey);  // within 2.0: no run
    }
}

TEST_F(BehaviourTest, ExactlyTwoAwayIsNoChaseButMayHalt)
{
    Bot().Mode = 1;
    Heading(90);
    Walkers[0].Pos = {2.0, 0.68, 0.0};
    uint32_t seed = FindSeed([] { return Random(10) != 0 && Quiet(); });
    RandSeed = seed;
    ThinkBot(1);
    EXPECT_FALSE(Bot().RunKey);
    EXPECT_FALSE(Bot().Keys[KeyForward]);
    EXPECT_FALSE(Bot().Halted);
    EXPECT_EQ(RandSeed, SeedAfter(seed, 3));  // the halting draw was made

    seed = FindSeed([] { return Random(10) == 0 && Quiet(); });
    RandSeed = seed;
    ThinkBot(1);
    EXPECT_TRUE(Bot().Halted);

    // A hair farther: the chase runs and makes no halting draw.
    Walkers[0].Pos = {std::nextafter(2.0, 3.0), 0.68, 0.0};
    seed = FindSeed(Quiet);
    RandSeed = seed;
    ThinkBot(1);
    EXPECT_TRUE(Bot().RunKey);
    EXPECT_TRUE(Bot().Keys[KeyForward]);
    EXPECT_FALSE(Bot().Halted);
    EXPECT_EQ(RandSeed, SeedAfter(seed, 2));
}

TEST_F(BehaviourTest, HaltedChaserStopsAndStopsSteeringUntilThePlayerLeaves)
{
    TWalker& B = Bot();
    B.Mode = 1;
    Heading(0);
    PlayerAt(90, 1.5);  // bearing 90 would turn it right
    B.Keys[KeyForward] = B.Keys[KeyStrafeLeft] = B.Keys[KeyStrafeRight] = true;
    B.Keys[KeyTurnLeft] = true;
    B.Keys[KeyBack] = true;
    B.RunKey = true;
    RandSeed = FindSeed([] { return Random(10) == 0 && Quiet(); });
    ThinkBot(1);
    EXPECT_TRUE(B.Halted);
    EXPECT_FALSE(B.Keys[KeyForward] || B.Keys[KeyStrafeLeft] || B.Keys[KeyStrafeRight] || B.RunKey);
    EXPECT_TRUE(B.Keys[KeyBack]);      // not one of the halt's controls
    EXPECT_TRUE(B.Keys[KeyTurnLeft]);  // no steering while halted
    EXPECT_FALSE(B.Keys[KeyTurnRight]);

    // Still within 2.0: stays halted, still no steering.
    RandSeed = FindSeed([] { return Random(10) != 0 && Quiet(); });
    ThinkBot(1);
    EXPECT_TRUE(B.Halted);
    EXPECT_TRUE(B.Keys[KeyTurnLeft]);
    EXPECT_FALSE(B.Keys[KeyForward]);

    // The player walks off: chase again, steering again.
    PlayerAt(90, 2.5);
    RandSeed = FindSeed(Quiet);
    ThinkBot(1);
    EXPECT_FALSE(B.Halted);
    EXPECT_TRUE(B.RunKey && B.Keys[KeyForward]);
    EXPECT_FALSE(B.Keys[KeyTurnLeft]);
    EXPECT_TRUE(B.Keys[KeyTurnRight]);
}

TEST_F(BehaviourTest, HaltedFollowerStillTurnsTowardThePlayer)
{
    TWalker& B = Bot();
    B.Mode = 2;
    B.Halted = true;
    Heading(0);
    PlayerAt(90, 1.5);
    B.Keys[KeyTurnLeft] = true;
    RandSeed = FindSeed([] { return Random(10) != 0 && Quiet(); });
    ThinkBot(1);
    EXPECT_TRUE(B.Halted);
    EXPECT_FALSE(B.Keys[KeyTurnLeft]);
    EXPECT_TRUE(B.Keys[KeyTurnRight]);
}

TEST_F(BehaviourTest, IdleModesNeitherChaseNorWander)
{
    for (int mode : {3, 4}) {
        SetUp();
        Bot().Mode = static_cast<uint8_t>(mode);
        Heading(0);
        PlayerAt(90, 10.0);
        const uint32_t seed = FindSeed(Quiet);
        RandSeed = seed;
        ThinkBot(1);
        EXPECT_FALSE(Bot().RunKey || Bot().Keys[KeyForward] || Bot().Keys[KeyTurnRight]) << mode;
        EXPECT_EQ(RandSeed, SeedAfter(seed, 2)) << mode;
    }
}

TEST_F(BehaviourTest, StillModeNeverStartsRunsOrJumps)
{
    // Over many ticks mode 3 starts runs and jumps now and then; mode 4, from
    // the same seed, never does, and switches off those it had.
    int starts[5] = {0};
    for (int mode : {3, 4}) {
        SetUp();
        Bot().Mode = static_cast<uint8_t>(mode);
        RandSeed = 99u;
        for (int t = 0; t < 20000; ++t) {
            const bool run = Bot().RunKey, jump = Bot().JumpKey;
            ThinkBot(1);
            starts[mode] += (!run && Bot().RunKey) + (!jump && Bot().JumpKey);
        }
    }
    EXPECT_GT(starts[3], 20);
    EXPECT_EQ(starts[4], 0);

    SetUp();
    Bot().Mode = 4;
    Bot().RunKey = Bot().JumpKey = true;
    RandSeed = 99u;
    for (int t = 0; t < 5000 && (Bot().RunKey || Bot().JumpKey); ++t)
        ThinkBot(1);
    EXPECT_FALSE(Bot().RunKey || Bot().JumpKey);
}

TEST_F(BehaviourTest, ClearingEventDropsTheSixControlsOnly)
{
    TWalker& B = Bot();
    for (bool& k : B.Keys)
        k = true;
    B.RunKey = B.JumpKey = true;
    const uint32_t seed = FindSeed([] { return Random(20) != 0 && Random(30) == 0; });
    RandSeed = seed;
    ThinkBot(1);
    for (int k = 1; k <= 6; ++k)
        EXPECT_FALSE(B.Keys[k]) << k;
    EXPECT_TRUE(B.RunKey);
    EXPECT_TRUE(B.JumpKey);
    EXPECT_EQ(RandSeed, SeedAfter(seed, 2));
}

// The event of a tick replayed by hand from the same seed: which draws are
// made, in which order, and what each one does.
struct TEventCase {
    const char* Name;
    uint8_t Mode;
    bool AxisMove;  // Move straight along +z, as a newly placed bot
    bool Near;      // the player within 2.0: a halting draw first
};

TEST_F(BehaviourTest, EventDrawsComeInTheirOrderAndOnlyWhenReached)
{
    const TEventCase cases[] = {
        {"wander, placed bot", 0, true, false},
        {"wander, turned bot", 0, false, false},
        {"chase, near", 1, false, true},
        {"follow, near", 2, true, true},
        {"idle", 3, true, false},
        {"still", 4, true, false},
    };
    for (const auto& c : cases) {
        int events = 0, turns[2] = {0, 0}, strafeClears = 0, runStarts = 0;
        for (uint32_t s = 1; events < 400; ++s) {
            // Hand replay; the player stands right ahead of the bot, inside the
            // dead band, so steering clears both turn controls.
            RandSeed = s;
            const bool halt = c.Near && Random(10) == 0;
            if (Random(20) != 0)
                continue;
            ++events;
            int turn = -1, strafe = -1;
            if (c.Mode == 0) {
                turn = Random(2);
                if (c.AxisMove)
                    strafe = Random(2);
            }
            bool runOn = false, jumpOn = false;
            if (c.Mode != 4) {
                runOn = Random(25) == 0;
                jumpOn = Random(25) == 0;
            }
            const bool runOff = Random(5) == 0, jumpOff = Random(5) == 0;
            const uint32_t after = RandSeed;

            SetUp();
            TWalker& B = Bot();
            B.Mode = c.Mode;
            if (c.AxisMove)
                B.Move = {0.0, 0.0, 0.005};
            else
                B.Move = {0.0001, 0.0, 0.005};
            Walkers[0].Pos = {B.Move.X * 200.0, 0.68, B.Move.Z * 200.0};  // 1.0 ahead
            if (!c.Near)
                Walkers[0].Pos = {B.Move.X * 2000.0, 0.68, B.Move.Z * 2000.0};
            const bool initial[7] = {false, s % 2 == 0, s % 3 == 0, true, s % 2 == 1, true, s % 5 != 0};
            for (int k = 1; k <= 6; ++k)
                B.Keys[k] = initial[k];
            const bool run0 = s % 4 < 2, jump0 = s % 3 == 1;
            B.RunKey = run0;
            B.JumpKey = jump0;

            RandSeed = s;
            ThinkBot(1);

            bool keys[7];
            for (int k = 1; k <= 6; ++k)
                keys[k] = initial[k];
            bool run = run0;
            const bool chasing = c.Mode == 1 || c.Mode == 2;
            if (chasing && !c.Near) {
                keys[KeyForward] = true;
                run = true;
            }
            if (halt) {
                keys[KeyForward] = keys[KeyStrafeRight] = keys[KeyStrafeLeft] = false;
                run = false;
            }
            if (chasing && (!halt || c.Mode == 2))
                keys[KeyTurnLeft] = keys[KeyTurnRight] = false;
            if (turn >= 0) {
                keys[KeyForward] = true;
                keys[KeyTurnLeft + turn] = !keys[KeyTurnLeft + turn];
                ++turns[turn];
            }
            if (strafe == 0) {
                keys[KeyStrafeRight] = keys[KeyStrafeLeft] = false;
                ++strafeClears;
            }
            run = (run || runOn) && !runOff;
            const bool jump = (jump0 || jumpOn) && !jumpOff;
            runStarts += runOn;

            for (int k = 1; k <= 6; ++k)
                ASSERT_EQ(B.Keys[k], keys[k]) << c.Name << " seed " << s << " key " << k;
            ASSERT_EQ(B.RunKey, run) << c.Name << " seed " << s;
            ASSERT_EQ(B.JumpKey, jump) << c.Name << " seed " << s;
            ASSERT_EQ(B.Halted, halt) << c.Name << " seed " << s;
            ASSERT_EQ(RandSeed, after) << c.Name << " seed " << s;
        }
        // The replays went through the rare branches too.
        if (c.Mode == 0) {
            EXPECT_GT(turns[0], 100) << c.Name;
            EXPECT_GT(turns[1], 100) << c.Name;
        }
        if (c.AxisMove && c.Mode == 0) {
            EXPECT_GT(strafeClears, 100) << c.Name;
        }
        if (c.Mode != 4) {
            EXPECT_GT(runStarts, 3) << c.Name;
        }
    }
}

TEST_F(BehaviourTest, OneHandWrittenWanderTick)
{
    // Seed 1: Random(20) gives 0, an event. The following draws from there,
    // worked out one by one, decide the whole tick.
    RandSeed = 1;
    ASSERT_EQ(Random(20), 0);
    const int turn = Random(2), strafe = Random(2), r25a = Random(25), r25b = Random(25), r5a = Random(5), r5b = Random(5);
    const uint32_t after = RandSeed;
    SetUp();
    TWalker& B = Bot();
    B.Keys[KeyStrafeLeft] = true;
    B.RunKey = true;
    RandSeed = 1;
    ThinkBot(1);
    EXPECT_TRUE(B.Keys[KeyForward]);
    EXPECT_EQ(B.Keys[KeyTurnLeft], turn == 0);
    EXPECT_EQ(B.Keys[KeyTurnRight], turn == 1);
    EXPECT_EQ(B.Keys[KeyStrafeLeft], strafe != 0);
    EXPECT_EQ(B.RunKey, r5a != 0);
    EXPECT_EQ(B.JumpKey, r25b == 0 && r5b != 0);
    EXPECT_EQ(RandSeed, after);
    (void)r25a;
}

}  // namespace
