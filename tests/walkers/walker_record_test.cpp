// Walker defaults, colours and the horizontal touch test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"
#include "walkers/walker.h"

namespace {

// Checks what InitWalkers writes into the global Walkers array and when WalkersTouch reports
// contact. The tests share the globals Walkers, WalkerCount, StepLength and RandSeed, so the
// fixture resets them and sets the step length before each test. Order matters: the step length
// must be in place before InitWalkers, and the colour checks replay the random draws from the same
// seed that InitWalkers started with.
class WalkerRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAllGlobals();
        StepLength = 0.01f;
    }
};

TEST_F(WalkerRecord, DefaultsOverwriteEveryField)
{
    // Dirty every walker first: the defaults must not depend on what was there.
    for (auto& w : Walkers) {
        w.Pos = {5, 5, 5};
        w.Side = {3, 3};
        w.AirTime = w.JumpLift = w.HopLift = w.SwingAngle = w.SpreadAngle = 9;
        w.PrevPos = {1, 2, 3};
        w.Jumping = w.Hopping = w.JumpKey = w.JumpSwingDone = w.RunKey = w.Halted = true;
        w.Mode = 3;
        w.CellIndex = 12;
        for (bool& k : w.Keys)
            k = true;
        for (double& m : w.Momentum)
            m = 4;
    }
    InitWalkers();
    EXPECT_EQ(WalkerCount, 30);
    // The float is widened before halving because 0.01f is not the double 0.01; halving the double
    // literal would fail the exact comparisons below.
    const double half = static_cast<double>(0.01f) / 2.0;
    for (int i = 0; i < MaxWalkers; ++i) {
        SCOPED_TRACE(i);
        const TWalker& w = Walkers[i];
        EXPECT_EQ(w.Pos.X, 0.0);
        EXPECT_EQ(w.Pos.Y, 0.68);
        EXPECT_EQ(w.Pos.Z, 0.0);
        EXPECT_EQ(w.Move.X, 0.0);
        EXPECT_EQ(w.Move.Y, 0.0);
        EXPECT_EQ(w.Move.Z, half);
        EXPECT_EQ(w.Face.X, 0.0);  // facing +Z like the travel direction
        EXPECT_EQ(w.Face.Z, half);
        EXPECT_EQ(w.Side.X, 0.0);
        EXPECT_EQ(w.Side.Z, 0.0);
        EXPECT_EQ(w.JumpLift, 0.0);
        EXPECT_EQ(w.HopLift, 0.0);
        EXPECT_EQ(w.AirTime, 0.0);
        EXPECT_EQ(w.PrevPos.X + w.PrevPos.Y + w.PrevPos.Z, 0.0);
        EXPECT_EQ(w.SwingRate, 5.0);
        EXPECT_EQ(w.SpreadRate, 5.0);
        EXPECT_EQ(w.SwingAngle, 0.0);
        EXPECT_EQ(w.SpreadAngle, 0.0);
        EXPECT_EQ(w.GroundY, 0.68);
        // One flag left set is enough to make the whole expression true and fail.
        EXPECT_FALSE(w.JumpKey || w.JumpSwingDone || w.Jumping || w.Hopping || w.RunKey || w.Halted);
        EXPECT_EQ(w.Mode, 0);
        EXPECT_EQ(w.CellIndex, 0);
        for (int k = 1; k <= 6; ++k) {
            EXPECT_FALSE(w.Keys[k]) << k;
            EXPECT_EQ(w.Momentum[k], 1.0) << k;
        }
    }
}

TEST_F(WalkerRecord, BotColoursComeFromTheUnseededGenerator)
{
    InitWalkers();
    // Twelve draws for each of the 30 walkers, nothing more.
    const uint32_t after = RandSeed;
    // Stepping the generator 360 times from 0 must land on the same seed, so one draw too many or
    // too few in InitWalkers shows up here.
    RandSeed = 0;
    for (int i = 0; i < 30 * 12; ++i)
        NextRandSeed();
    EXPECT_EQ(after, RandSeed);

    // Replay: every walker, the player too, draws r, g, b for parts 1..4.
    RandSeed = 0;
    for (int i = 0; i < MaxWalkers; ++i)
        for (int part = 1; part <= 4; ++part) {
            // The draws come before the player is skipped, since the player uses up 12 of them as
            // well; walker 1's first red is the 13th. Separate declarators are evaluated left to
            // right, which fixes the order r, g, b.
            double r = RandomReal(), g = RandomReal(), b = RandomReal();
            if (i == 0)
                continue;
            const TColor4& c = Walkers[i].PartColor[part];
            EXPECT_EQ(c.r, r) << i << "/" << part;
            EXPECT_EQ(c.g, g) << i << "/" << part;
            EXPECT_EQ(c.b, b) << i << "/" << part;
            EXPECT_EQ(c.a, 1.0) << i << "/" << part;
        }

    // A second run from seed 0 gives the same colours.
    TWalker first[MaxWalkers];
    // The copy is needed because the second InitWalkers overwrites Walkers in place.
    std::copy(std::begin(Walkers), std::end(Walkers), first);
    ResetAllGlobals();
    // Set again after the reset, in the same order as in SetUp, so both runs start from the same
    // state.
    StepLength = 0.01f;
    InitWalkers();
    for (int i = 1; i < MaxWalkers; ++i)
        for (int part = 1; part <= 4; ++part) {
            EXPECT_EQ(Walkers[i].PartColor[part].r, first[i].PartColor[part].r);
            EXPECT_EQ(Walkers[i].PartColor[part].g, first[i].PartColor[part].g);
            EXPECT_EQ(Walkers[i].PartColor[part].b, first[i].PartColor[part].b);
        }
}

TEST_F(WalkerRecord, PlayerHasFixedColours)
{
    InitWalkers();
    const TColor4 expected[] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    for (int part = 1; part <= 4; ++part) {
        const TColor4& c = Walkers[0].PartColor[part];
        // Parts count from 1 but the table from 0, so part 1 is red and part 4 is yellow.
        const TColor4& e = expected[part - 1];
        EXPECT_EQ(c.r, e.r) << part;
        EXPECT_EQ(c.g, e.g) << part;
        EXPECT_EQ(c.b, e.b) << part;
        EXPECT_EQ(c.a, e.a) << part;
    }
}

TEST_F(WalkerRecord, TouchAtExactly17Over65)
{
    const double touch = 17.0 / 65.0;
    // The limit is about 0.2615 and counts as touching. The diagonals fall on either side of it:
    // 0.15 and 0.2 give 0.25, while 0.2 and 0.2 give about 0.283. The nextafter case is the very
    // next double above the limit, so a comparison with any slack would fail.
    struct {
        const char* Name;
        double Dx, Dz, Dy;
        bool Touch;
    } cases[] = {
        {"exactly along x", touch, 0, 0, true},
        {"exactly along z", 0, -touch, 0, true},
        {"exactly, heights ignored", touch, 0, 3.5, true},
        {"a little more along x", std::nextafter(touch, 1.0), 0, 0, false},
        {"a little more along z", 0, touch + 1e-9, 0, false},
        {"diagonal 0.25", 0.15, 0.2, 0, true},
        {"diagonal 0.283", 0.2, 0.2, 0, false},
        {"same spot", 0, 0, 0, true},
        {"far apart, one above the other", 0, 0, 100, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        InitWalkers();
        // With this walker at X = 0 and Z = 0 the differences equal Dx and Dz without rounding,
        // which the cases exactly at the limit depend on.
        Walkers[3].Pos = {0.0, 0.68, 0.0};
        Walkers[7].Pos = {tc.Dx, 0.68 + tc.Dy, tc.Dz};
        EXPECT_EQ(WalkersTouch(3, 7), tc.Touch);
        // The answer must not depend on which walker is named first.
        EXPECT_EQ(WalkersTouch(7, 3), tc.Touch);
    }
}

}  // namespace
