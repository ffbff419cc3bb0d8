/*
 * Checks how a walker is held back by the blocked sides and corner posts of a cell, how two
 * walkers push apart or stack, how a blocked bot is made to turn, and how a position is mapped to
 * a cell. The tests write straight into the shared Walkers and Cells, call one collision or lookup
 * function and compare the globals afterwards, mostly for exact equality. Loops whose cases change
 * positions call SetUp again, so that no case inherits state from the one before. Two tests run a
 * whole StepWalker instead, and the cell lookup is compared with a plain scan over random maps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "motion/motion.h"
#include "motion_fixture.h"

namespace {

// Clearance between a walker's position and a blocked side, about 0.327. In the cell used below, x
// 2..4, it leaves the walker roughly 2.327 to 3.673.
constexpr double Margin = 17.0 / 52.0;

// One cell centred at (3, 1, 5), square x 2..4, z 4..6, set up by hand.
class CellTest : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        // Two slots for one cell: real cells count from 1 and slot 0 stands for no cell. Assigning
        // fresh values also clears the sides, posts and pillar of an earlier case.
        Cells.assign(2, TCell{});
        CellCount = 1;
        Cells[1].Center = {3.0, 1.0, 5.0};
    }
    static TCell& Cell() { return Cells[1]; }
    // Places walker 1 now and before its move. The previous position matters for posts, which put
    // one coordinate back to it.
    static void At(double x, double z, double px, double pz)
    {
        Walkers[1].Pos = {x, 0.68, z};
        Walkers[1].PrevPos = {px, 0.68, pz};
    }
};

struct TContainsCase {
    int32_t Cell;
    double X, Z;
    bool In;
};

TEST_F(CellTest, ContainsHalfOpenSquaresAndNothingInAPillar)
{
    const TContainsCase cases[] = {
        {1, 2.0, 4.0, true},                 // lower bounds belong to the cell
        {1, 3.99999999, 5.99999999, true},
        {1, 4.0, 5.0, false},                // the +x border is the neighbour's
        {1, 3.0, 6.0, false},                // so is the +z border
        {1, std::nextafter(2.0, 0.0), 5.0, false},
        {0, -1.0, -1.0, true},               // slot 0: a square around the origin
        {0, 0.999, 0.0, true},
        {0, 1.0, 0.0, false},
        {1, std::numeric_limits<double>::quiet_NaN(), 5.0, false},
        {2, 3.0, 5.0, false},                // no such cell
        {-1, 3.0, 5.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellContains(c.Cell, c.X, c.Z), c.In) << c.Cell << " " << c.X << " " << c.Z;
    // Set only after the loop, since a pillar makes the whole square count as outside, even its
    // centre.
    Cell().HasPillar = true;
    EXPECT_FALSE(CellContains(1, 3.0, 5.0));
}

// Sides are numbered 1 for -z, 2 for +x, 3 for +z and 4 for -x, as the expected positions below
// show.
struct TWallCase {
    int Side;
    double X, Z;    // walker before the walls
    double EX, EZ;  // after
    bool Touched;
};

TEST_F(CellTest, BlockedSidesKeepTheMarginAndOnlyStrictlyBeyondIt)
{
    // The four limits are about 2.327, 3.673, 4.327 and 5.673. A walker exactly on a limit is left
    // alone and reported as untouched.
    const double lo = 2.0 + Margin, hiX = 4.0 - Margin, loZ = 4.0 + Margin, hiZ = 6.0 - Margin;
    const TWallCase cases[] = {
        {4, lo, 5.0, lo, 5.0, false},
        {4, lo - 1e-9, 5.0, lo, 5.0, true},
        {4, 1.5, 5.0, lo, 5.0, true},  // even outside the square
        {1, 3.0, loZ, 3.0, loZ, false},
        {1, 3.0, 4.1, 3.0, loZ, true},
        {2, hiX, 5.0, hiX, 5.0, false},
        {2, 3.9, 5.0, hiX, 5.0, true},
        {3, 3.0, hiZ, 3.0, hiZ, false},
        {3, 3.0, 5.9, 3.0, hiZ, true},
        {2, 2.1, 5.0, 2.1, 5.0, false},  // the far side of the cell is not this wall's business
    };
    for (const auto& c : cases) {
        SetUp();
        Cell().SideBlocked[c.Side] = true;
        At(c.X, c.Z, 3.0, 5.0);
        EXPECT_EQ(CollideWithCell(1, 1), c.Touched) << "side " << c.Side << " x " << c.X << " z " << c.Z;
        // Exact comparison: the clamp has to arrive at the very same double as the limits above,
        // not just near it.
        EXPECT_EQ(Walkers[1].Pos.X, c.EX) << "side " << c.Side;
        EXPECT_EQ(Walkers[1].Pos.Z, c.EZ) << "side " << c.Side;
        EXPECT_EQ(Walkers[1].Pos.Y, 0.68);
    }
    // Open sides hold nobody back.
    SetUp();
    // Outside the square on both axes, yet with no side blocked the position stays and no contact
    // is reported.
    At(1.0, 7.0, 3.0, 5.0);
    EXPECT_FALSE(CollideWithCell(1, 1));
    EXPECT_EQ(Walkers[1].Pos.X, 1.0);
}

TEST_F(CellTest, CornerOfTwoBlockedSidesClampsBoth)
{
    Cell().SideBlocked[4] = Cell().SideBlocked[1] = true;
    // Both walls act within one call: x goes from 2.1 to about 2.327 and z from 4.1 to about
    // 4.327.
    At(2.1, 4.1, 3.0, 5.0);
    EXPECT_TRUE(CollideWithCell(1, 1));
    EXPECT_EQ(Walkers[1].Pos.X, 2.0 + Margin);
    EXPECT_EQ(Walkers[1].Pos.Z, 4.0 + Margin);
}

// One walker move near a post; PX and PZ decide which coordinate is put back, X and Z decide
// whether the post is touched at all.
struct TPostCase {
    const char* Name;
    int Post;         // corner with a post
    double X, Z;      // walker after its move
    double PX, PZ;    // its previous position
    double EX, EZ;    // after the collision
    bool Touched;
};

// The coordinate that was farther from the post before the move is put back. In the first case the
// previous offsets from (4, 6) are 0.1 in x and 0.3 in z, so z returns to 5.7 and x keeps its new
// value, which lets the walker slide past. In the last case the current offsets are both about
// 0.1, so only the previous ones, 0.1 and 0.3, explain why z is chosen.
TEST_F(CellTest, CornerPostPutsBackTheCoordinateAcrossTheLineOfTravel)
{
    // Corner 3 is (4, 6), corner 1 is (2, 4).
    const TPostCase cases[] = {
        {"came along x: z put back", 3, 3.95, 5.8, 4.1, 5.7, 3.95, 5.7, true},
        {"came along z: x put back", 3, 3.8, 5.95, 3.7, 6.1, 3.7, 5.95, true},
        {"equal distances: x put back", 3, 3.8, 5.8, 3.75, 5.75, 3.75, 5.8, true},
        {"just outside the radius", 3, 4.0 - 0.33, 6.0, 3.6, 5.9, 4.0 - 0.33, 6.0, false},
        {"post at another corner", 1, 3.95, 5.8, 4.1, 5.7, 3.95, 5.8, false},
        {"corner 1", 1, 2.1, 4.1, 1.9, 4.3, 2.1, 4.3, true},
    };
    for (const auto& c : cases) {
        SetUp();
        Cell().CornerPosts[c.Post] = true;
        At(c.X, c.Z, c.PX, c.PZ);
        EXPECT_EQ(CollideWithCell(1, 1), c.Touched) << c.Name;
        EXPECT_EQ(Walkers[1].Pos.X, c.EX) << c.Name;
        EXPECT_EQ(Walkers[1].Pos.Z, c.EZ) << c.Name;
    }
}

TEST_F(CellTest, TouchingPostsMakeOneCorrectionOnly)
{
    // With posts at all four corners a single coordinate is put back.
    for (int k = 1; k <= 4; ++k)
        Cell().CornerPosts[k] = true;
    // Only corner 3 is in reach, about 0.14 away. The previous offsets are 0.1 in x and 0.4 in z,
    // so z returns to 5.6 and x stays.
    At(3.9, 5.9, 4.1, 5.6);
    EXPECT_TRUE(CollideWithCell(1, 1));
    EXPECT_EQ(Walkers[1].Pos.X, 3.9);
    EXPECT_EQ(Walkers[1].Pos.Z, 5.6);
}

TEST_F(CellTest, PostDistanceIsMeasuredAfterTheWallClamp)
{
    // Beyond the -x margin near corner 1: the clamp moves the walker out of
    // the post's radius, so the post does nothing.
    Cell().SideBlocked[4] = true;
    Cell().CornerPosts[1] = true;
    // Before the clamp the walker is about 0.14 from the post at (2, 4), after it about 0.34,
    // which is out of reach. Had the post acted, the equal previous offsets of 0.5 would have put
    // x back to 2.5.
    At(2.1, 4.1, 2.5, 4.5);
    EXPECT_TRUE(CollideWithCell(1, 1));
    EXPECT_EQ(Walkers[1].Pos.X, 2.0 + Margin);
    EXPECT_EQ(Walkers[1].Pos.Z, 4.1);
}

TEST_F(CellTest, SlotZeroAndUnknownCellsHaveNothingToCollideWith)
{
    // The origin lies inside slot 0's square, so the first call shows that index 0 is no cell to
    // collide with, even for a walker standing there.
    At(0.0, 0.0, 0.0, 0.0);
    EXPECT_FALSE(CollideWithCell(1, 0));
    EXPECT_FALSE(CollideWithCell(1, 7));
    EXPECT_FALSE(CollideWithCell(1, -2));
    EXPECT_EQ(Walkers[1].Pos.X, 0.0);
}

class WalkerContactTest : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        WalkerCount = 3;
        for (int w = 0; w < 3; ++w) {
            // Walkers start 5 apart, far beyond touching distance, so a test brings together only
            // those it moves.
            Walkers[w].Pos = Walkers[w].PrevPos = {20.0 + 5.0 * w, 0.68, 20.0};
            Walkers[w].GroundY = 0.68;
        }
    }
    // Number of turn controls held, 0 to 2. A nudge picks left or right at random, so tests check
    // that exactly one is on, not which.
    static int TurnKeys(int w) { return Walkers[w].Keys[KeyTurnLeft] + Walkers[w].Keys[KeyTurnRight]; }
};

struct TSideCase {
    const char* Name;
    int Other;
    double WPrev, WPos, OPrev, OPos;  // x; both at z 0
    double EW, EO;                     // x after
    bool NudgeW, NudgeO;
};

// Each remedy is tried only if the one before leaves the two touching, within 17 / 65 or about
// 0.26. In the second case the stepper back at 0.3 is still 0.2 from 0.5, so it keeps 0.35 and the
// other returns to 0.7. In the third neither alone is enough, so both go back, although they then
// stand only 0.15 apart. Whoever is put back gets nudged, except walker 0, the player.
TEST_F(WalkerContactTest, SideCollisionPutsBackTheStepperThenTheOtherThenBoth)
{
    const TSideCase cases[] = {
        {"stepper back", 2, 0.0, 0.2, 0.4, 0.4, 0.0, 0.4, true, false},
        {"other back", 2, 0.3, 0.35, 0.7, 0.5, 0.35, 0.7, false, true},
        {"both back", 2, 0.3, 0.35, 0.45, 0.5, 0.3, 0.45, true, true},
        {"player put back, not nudged", 0, 0.3, 0.35, 0.7, 0.5, 0.35, 0.7, false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        TWalker& W = Walkers[1];
        TWalker& O = Walkers[c.Other];
        W.PrevPos = {c.WPrev, 0.68, 0.0};
        W.Pos = {c.WPos, 0.7, 0.0};  // heights differ by less than 0.68
        O.PrevPos = {c.OPrev, 0.68, 0.0};
        O.Pos = {c.OPos, 0.68, 0.0};
        // The result tells whether the stepper stands on somebody, so a sideways collision gives
        // false even though positions changed.
        EXPECT_FALSE(CollideWithWalkers(1)) << c.Name;
        EXPECT_EQ(W.Pos.X, c.EW) << c.Name;
        EXPECT_EQ(O.Pos.X, c.EO) << c.Name;
        EXPECT_EQ(W.Pos.Y, 0.7) << c.Name;
        EXPECT_EQ(O.Pos.Y, 0.68) << c.Name;
        EXPECT_EQ(TurnKeys(1), c.NudgeW ? 1 : 0) << c.Name;
        EXPECT_EQ(TurnKeys(c.Other), c.NudgeO ? 1 : 0) << c.Name;
        EXPECT_EQ(W.GroundY, 0.68) << c.Name;
        EXPECT_EQ(O.GroundY, 0.68) << c.Name;
    }
}

TEST_F(WalkerContactTest, TouchDistanceIsInclusive)
{
    const double touch = 17.0 / 65.0;
    const std::pair<double, bool> cases[] = {{touch, true}, {std::nextafter(touch, 1.0), false}};
    for (auto [d, collides] : cases) {
        SetUp();
        TWalker& W = Walkers[1];
        // Going back to -0.1 widens the gap to about 0.36, so the stepper's own return settles the
        // contact and walker 2 stays put.
        W.PrevPos = {-0.1, 0.68, 0.0};
        W.Pos = {0.0, 0.68, 0.0};
        Walkers[2].Pos = Walkers[2].PrevPos = {d, 0.68, 0.0};
        EXPECT_FALSE(CollideWithWalkers(1));
        EXPECT_EQ(W.Pos.X, collides ? -0.1 : 0.0) << d;
        EXPECT_EQ(TurnKeys(1), collides ? 1 : 0) << d;
    }
}

// WY and OY are the current heights of stepper and other, WG and OG their rest heights; EWG and
// EOG are the rest heights expected afterwards.
struct TStackCase {
    const char* Name;
    double WY, WG, OY, OG;
    bool Result;
    double EWG, EOG;
};

// The higher walker's rest height becomes the lower one's current height plus 0.68, provided they
// are less than 1.02 apart. In the third case the other is at height 0, so the stepper rests at
// 0.68, whatever the other's own rest height. Walkers closer than 0.68 in height still stack if
// their rest heights differ, instead of colliding sideways; at equal heights the other is raised
// to 1.0 + 0.68 = 1.68.
TEST_F(WalkerContactTest, HigherWalkerStandsOnTheLowerWithinReach)
{
    const double below = std::nextafter(1.02, 0.0);
    const TStackCase cases[] = {
        {"0.7 above", 1.38, 0.68, 0.68, 0.68, true, 0.68 + 0.68, 0.68},
        {"exactly 0.68 above", 1.36, 0.68, 0.68, 0.68, true, 1.36, 0.68},
        {"just within reach", below, 0.68, 0.0, 0.68, true, 0.68, 0.68},
        {"at the reach", 1.02, 0.68, 0.0, 0.68, false, 0.68, 0.68},
        {"other far above", 0.68, 0.68, 1.75, 0.68, false, 0.68, 0.68},
        {"other 0.7 above", 0.68, 0.68, 1.38, 0.68, false, 0.68, 1.36},
        {"rest heights differ, stepper higher", 1.0, 1.36, 0.68, 0.68, true, 1.36, 0.68},
        {"rest heights differ, other higher", 0.68, 0.68, 1.0, 1.36, false, 0.68, 1.36},
        {"equal heights: the other counts as higher", 1.0, 0.68, 1.0, 1.36, false, 0.68, 1.68},
    };
    for (const auto& c : cases) {
        SetUp();
        TWalker& W = Walkers[1];
        TWalker& O = Walkers[2];
        W.Pos = W.PrevPos = {0.0, c.WY, 0.0};
        // 0.1 aside is well within touching distance, so height alone decides the outcome.
        O.Pos = O.PrevPos = {0.1, c.OY, 0.0};
        W.GroundY = c.WG;
        O.GroundY = c.OG;
        EXPECT_EQ(CollideWithWalkers(1), c.Result) << c.Name;
        EXPECT_DOUBLE_EQ(W.GroundY, c.EWG) << c.Name;
        EXPECT_DOUBLE_EQ(O.GroundY, c.EOG) << c.Name;
        EXPECT_EQ(W.Pos.X, 0.0) << c.Name;  // stacking moves nobody sideways
        EXPECT_EQ(O.Pos.X, 0.1) << c.Name;
        EXPECT_EQ(TurnKeys(1) + TurnKeys(2), 0) << c.Name;
    }
}

TEST_F(WalkerContactTest, LastWalkerBelowInIndexOrderSetsTheRestHeight)
{
    // Walker 2 first gives a rest height of 0.68 + 0.68 = 1.36, then walker 3 overwrites it with
    // 0.5 + 0.68 = 1.18. The later index wins, not the higher support.
    WalkerCount = 4;
    Walkers[1].Pos = {0.0, 1.4, 0.0};
    Walkers[2].Pos = {0.05, 0.68, 0.0};
    Walkers[3].Pos = {0.0, 0.5, 0.05};
    Walkers[3].GroundY = 0.5;
    EXPECT_TRUE(CollideWithWalkers(1));
    EXPECT_DOUBLE_EQ(Walkers[1].GroundY, 0.5 + 0.68);
}

TEST_F(WalkerContactTest, StepSetsFloorRestHeightWhenStandingOnNobody)
{
    // The support has gone: the step's walker test drops the rest height.
    WalkerCount = 1;
    BuildTestMaze({"###", "#@#", "###"});
    // 1.36 is the height of a walker standing on another that is on the floor. With nobody else
    // there, one step brings the rest height back to 0.68.
    Walkers[0].Pos.Y = 1.36;
    Walkers[0].GroundY = 1.36;
    StepWalker(0);
    EXPECT_EQ(Walkers[0].GroundY, 0.68);
}

TEST_F(WalkerContactTest, WallHitInTheStepNudgesABotButNotThePlayer)
{
    // Both walk +z into the wall of the corridor's last row.
    BuildTestMaze({"#####", "#@  #", "#####"});
    WalkerCount = 2;
    const double edge = 2.0 - Margin;
    // Starting 0.005 short of the limit, one forward step takes each walker into the wall and the
    // clamp leaves it exactly on the limit. Cells are 2 wide, so x 1 lies in cell 1 and x 5 in
    // cell 3.
    Walkers[0].Pos = {1.0, 0.68, edge - 0.005};
    Walkers[0].CellIndex = 1;
    Walkers[1].Pos = {5.0, 0.68, edge - 0.005};
    Walkers[1].CellIndex = 3;
    // Mode 4 neither chases nor wanders, so the bot's behaviour does not steer it by itself.
    Walkers[1].Mode = 4;
    for (int w = 0; w < 2; ++w)
        Walkers[w].Keys[KeyForward] = true;
    StepWalker(0);
    RandSeed = 1;
    while (true) {  // a tick without events, so only the wall turns the bot
        // The trial draws advance RandSeed, so the seed is kept and put back once it fits; the
        // bot's step then makes the same draws. A zero from Random(30) would clear the bot's
        // controls, the forward key among them.
        const uint32_t s = RandSeed;
        if (Random(20) != 0 && Random(30) != 0) {
            RandSeed = s;
            break;
        }
        RandSeed = s + 1;
    }
    StepWalker(1);
    for (int w = 0; w < 2; ++w)
        EXPECT_EQ(Walkers[w].Pos.Z, edge) << w;
    EXPECT_EQ(TurnKeys(0), 0);
    EXPECT_EQ(TurnKeys(1), 1);
}

struct TNudgeCase {
    int W;
    bool Left, Right;
    uint32_t Seed;  // next Random(2) is 0 for seed 0, 1 for 0xFFFFFFFF
    bool ELeft, ERight;
    int Draws;
};

// A bot with exactly one turn control on keeps it and no number is drawn. With none, a draw of 0
// switches left on and 1 switches right on; with both, 0 switches left off and 1 switches right
// off. Walker 0 is left as it is, even with both on. The draw count matters because an extra draw
// would shift all later random decisions.
TEST_F(WalkerContactTest, NudgeLeavesExactlyOneTurnControlOfABot)
{
    const TNudgeCase cases[] = {
        {1, false, false, 0u, true, false, 1},
        {1, false, false, 0xFFFFFFFFu, false, true, 1},
        {1, true, true, 0u, false, true, 1},
        {1, true, true, 0xFFFFFFFFu, true, false, 1},
        {1, true, false, 0u, true, false, 0},
        {1, false, true, 0xFFFFFFFFu, false, true, 0},
        {0, false, false, 0u, false, false, 0},
        {0, true, true, 0u, true, true, 0},
    };
    for (const auto& c : cases) {
        // No SetUp needed here: each case sets both turn controls and the seed itself.
        TWalker& W = Walkers[c.W];
        W.Keys[KeyTurnLeft] = c.Left;
        W.Keys[KeyTurnRight] = c.Right;
        RandSeed = c.Seed;
        NudgeTurn(c.W);
        EXPECT_EQ(W.Keys[KeyTurnLeft], c.ELeft) << c.W << c.Left << c.Right << " " << c.Seed;
        EXPECT_EQ(W.Keys[KeyTurnRight], c.ERight) << c.W << c.Left << c.Right << " " << c.Seed;
        EXPECT_EQ(RandSeed, SeedAfter(c.Seed, c.Draws));
    }
}

// FindCell against the plain index-order scan on random maps: ragged and
// empty rows, pillars, blocks, points on borders, outside the map, NaN.
int32_t ScanFrom(int32_t From, double x, double z)
{
    // A negative start begins at slot 0. If the point lies in slot 0's square around the origin,
    // the scan ends there with 0, the same value as not found, even where a later cell also
    // contains the point.
    for (int32_t c = std::max(From, 0); c <= CellCount; ++c)
        if (CellContains(c, x, z))
            return c;
    return 0;
}

std::vector<std::string> RandomMap()
{
    const char chars[] = {' ', ' ', ' ', '^', 'o', '0', '#', '@'};
    const int rows = 1 + Random(25);
    const int cols = 1 + Random(25);
    std::vector<std::string> map(static_cast<size_t>(rows));
    for (auto& row : map) {
        // About one row in five gets a length from 0 to cols, the others the full width.
        const int len = Random(5) == 0 ? Random(cols + 1) : cols;
        for (int c = 0; c < len; ++c)
            row.push_back(chars[Random(8)]);
    }
    map.back().assign(static_cast<size_t>(cols), ' ');  // keep the last row and the width
    return map;
}

// Rows far apart in length: runs of empty lines, lines many times longer
// than the rest, a last line of any length.
std::vector<std::string> RaggedRandomMap()
{
    const char chars[] = {' ', ' ', ' ', '^', 'o', '0', '#', '@'};
    const int rows = 1 + Random(40);
    const int cols = 1 + Random(20);
    std::vector<std::string> map(static_cast<size_t>(rows));
    for (auto& row : map) {
        const int kind = Random(6);
        // Of six equally likely kinds, one gives an empty row, one a row of 30 to 279 characters,
        // one a row of 0 to cols, and three the full cols.
        const int len = kind == 0 ? 0 : kind == 1 ? 30 + Random(250) : kind == 2 ? Random(cols + 1) : cols;
        for (int c = 0; c < len; ++c)
            row.push_back(chars[Random(8)]);
    }
    map.back().push_back(' ');  // keep the last row
    return map;
}

double RandomCoordinate(int count)
{
    // Half the draws aim at the places where rounding could pick the wrong cell; the rest spread
    // over the map and a strip around it. Random(count + 6) - 3 runs from -3 to count + 2, so
    // borders on both sides outside the map occur too.
    switch (Random(6)) {
    case 0:
        return 2.0 * (Random(count + 6) - 3);  // a border
    case 1:
        return 2.0 * (Random(count + 6) - 3) - 1.0;  // a centre
    case 2:
        return std::nextafter(2.0 * (Random(count + 6) - 3), -1e9);  // just below a border
    default:
        return RandomReal() * (2.0 * count + 12.0) - 6.0;
    }
}

TEST_F(MotionTest, FindCellAgreesWithTheIndexOrderScan)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double oddValues[] = {nan, inf, -inf, 1e300, -1e300, 4e9, -4e9, 0.0, -0.0, -2.0, -1.0,
                               std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min()};
    RandSeed = 2024u;
    // 80 maps with 400 points and 8 starting indices make 256000 comparisons, of which more than
    // 25600 must have found a cell.
    int compared = 0, found = 0;
    for (int map = 0; map < 80; ++map) {
        // Carried across the reset by hand, so each map continues the random sequence whatever the
        // reset does to the seed.
        const uint32_t seed = RandSeed;
        ResetAllGlobals();
        RandSeed = seed;
        BuildTestMaze(map < 40 ? RandomMap() : RaggedRandomMap());
        ASSERT_TRUE(CellLookupMatches());
        // Includes starts below the first cell and one past the last, where the search has nothing
        // left to look at and must give 0.
        const int32_t froms[] = {-3, 0, 1, 2, CellCount / 2, CellCount, CellCount + 1, Random(CellCount + 2)};
        for (int i = 0; i < 400; ++i) {
            double x = RandomCoordinate(MapColCount), z = RandomCoordinate(MapRowCount);
            // About one coordinate in twenty becomes an extreme value; 4e9, for one, does not fit
            // in 32 bits. The 13 must equal the length of oddValues.
            if (Random(20) == 0)
                x = oddValues[Random(13)];
            if (Random(20) == 0)
                z = oddValues[Random(13)];
            for (int32_t from : froms) {
                const int32_t expected = ScanFrom(from, x, z);
                ASSERT_EQ(FindCell(from, x, z), expected) << "map " << map << " from " << from << " at " << x << ", " << z;
                ++compared;
                found += expected != 0;
            }
        }
    }
    // The points did land in cells most of the time, not just outside.
    EXPECT_GT(found, compared / 10);
}

TEST_F(MotionTest, FindCellWithoutAGridScansTheCells)
{
    Cells.assign(3, TCell{});
    CellCount = 2;
    Cells[1].Center = {5.0, 1.0, 5.0};
    Cells[2].Center = {5.0, 1.0, 5.0};  // same square: the lower index wins
    EXPECT_EQ(FindCell(1, 5.5, 4.5), 1);
    // The search begins at the given index, so starting at 2 skips the identical cell 1, and
    // starting at 3 is past the end.
    EXPECT_EQ(FindCell(2, 5.5, 4.5), 2);
    EXPECT_EQ(FindCell(3, 5.5, 4.5), 0);
    // The point lies in slot 0's square but in no real cell, so starting at 0 or at 1 gives 0
    // alike.
    EXPECT_EQ(FindCell(0, 0.5, 0.5), 0);
    EXPECT_EQ(FindCell(1, 0.5, 0.5), 0);
}

}  // namespace
