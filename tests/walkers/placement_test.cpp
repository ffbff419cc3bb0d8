// Start-up placement of the bots.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "support/maps.h"
#include "walkers/placement.h"
#include "walkers/walker.h"

namespace {

uint32_t FixedSeed = 0;
uint32_t FixedSource()
{
    return FixedSeed;
}

class Placement : public ::testing::Test {
protected:
    uint32_t (*SavedSource)() = nullptr;

    void SetUp() override
    {
        SavedSource = RandomizeSource;
        Start({});
    }
    void TearDown() override { RandomizeSource = SavedSource; }

    // Start-up up to the placement: defaults, then the maze.
    static void Start(const std::vector<std::string>& lines)
    {
        ResetAllGlobals();
        RandomizeSource = FixedSource;
        StepLength = 0.01f;
        InitWalkers();
        BuildMapFromLines(lines);
    }
};

const double WallClearance = 17.0 / 52.0;
const double Touch = 17.0 / 65.0;

std::vector<std::string> Field(int rows, int cols)
{
    std::vector<std::string> lines(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), ' '));
    lines[0][0] = '@';
    return lines;
}

struct TPlaceCase {
    const char* Name;
    std::vector<std::string> Lines;
    int Centred;       // bots standing at a cell centre
    int Spread;        // bots at a free spot inside a cell; -1: any number
    int Failed;        // bots left without a cell; -1: any number
    int WalkerCount;   // -1: only what the failures imply
};

// Checks what holds after every placement and counts the three outcomes.
void CheckPlacement(const TPlaceCase& tc)
{
    EXPECT_GE(WalkerCount, 1);
    EXPECT_LE(WalkerCount, 30);
    int centred = 0, spread = 0, failed = 0;
    std::set<int32_t> held;
    if (Walkers[0].CellIndex)
        held.insert(Walkers[0].CellIndex);
    for (int i = 1; i < MaxWalkers; ++i) {
        SCOPED_TRACE("bot " + std::to_string(i));
        const TWalker& w = Walkers[i];
        EXPECT_EQ(w.Pos.Y, 0.68);
        EXPECT_EQ(w.Face.X, 0.0);
        EXPECT_EQ(w.Face.Z, static_cast<double>(0.01f) / 2.0);
        ASSERT_GE(w.CellIndex, 0);
        ASSERT_LE(w.CellIndex, CellCount);
        if (w.CellIndex == 0) {
            ++failed;
            continue;
        }
        const TCell& cell = Cells[static_cast<size_t>(w.CellIndex)];
        EXPECT_FALSE(cell.HasPillar);
        if (w.Pos.X == cell.Center.X && w.Pos.Z == cell.Center.Z) {
            // Centred only in a cell nobody held before.
            EXPECT_EQ(held.count(w.CellIndex), 0u);
            ++centred;
        } else {
            // Spread only from index CellCount on, away from the walls.
            EXPECT_GE(i, CellCount);
            for (double d : {w.Pos.X - (cell.Center.X - 1), cell.Center.X + 1 - w.Pos.X,
                             w.Pos.Z - (cell.Center.Z - 1), cell.Center.Z + 1 - w.Pos.Z})
                EXPECT_GE(d, WallClearance - 1e-12);
            ++spread;
        }
        held.insert(w.CellIndex);
        // More than 17/65 from every earlier walker that holds a cell.
        for (int j = 0; j < i; ++j) {
            if (Walkers[j].CellIndex == 0 && j > 0)
                continue;
            double d = std::hypot(w.Pos.X - Walkers[j].Pos.X, w.Pos.Z - Walkers[j].Pos.Z);
            EXPECT_GT(d, Touch) << "walker " << j;
        }
    }
    EXPECT_EQ(centred + spread + failed, 29);
    EXPECT_EQ(centred, tc.Centred);
    if (tc.Spread >= 0) {
        EXPECT_EQ(spread, tc.Spread);
    }
    if (tc.Failed >= 0) {
        EXPECT_EQ(failed, tc.Failed);
    }
    // Every bot that ran out of tries took one walker out of the active range.
    EXPECT_LE(WalkerCount, 30 - failed);
    if (tc.WalkerCount >= 0) {
        EXPECT_EQ(WalkerCount, tc.WalkerCount);
    }
}

TEST_F(Placement, TableOfMaps)
{
    const TPlaceCase cases[] = {
        {"100 open cells", Field(10, 10), 29, 0, 0, 30},
        {"five cells", {"0000000", "0@    0", "0000000"}, 4, 25, 0, 30},
        {"five cells, no start", {"     "}, 5, 24, 0, 30},
        {"start and pillars only", {"@ooo"}, 0, -1, -1, -1},
        {"start cell alone", {"@"}, 0, -1, -1, -1},
    };
    for (uint32_t seed : {1u, 4242u, 0xDEADBEEFu}) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(std::string(tc.Name) + ", seed " + std::to_string(seed));
            Start(tc.Lines);
            FixedSeed = seed;
            PlaceBots();
            CheckPlacement(tc);
        }
    }
}

TEST_F(Placement, PillarCellsAreNeverHeld)
{
    // Bots 1..3 can only draw the start cell (held) or a pillar (void): each
    // runs out of tries, stays at the centre of a pillar it drew and lowers
    // the count. The rest share the start cell at spread spots.
    Start({"@ooo"});
    FixedSeed = 99u;
    PlaceBots();
    int failed = 0;
    for (int i = 1; i < MaxWalkers; ++i)
        failed += Walkers[i].CellIndex == 0;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Walkers[i].CellIndex, 0);
        EXPECT_EQ(Walkers[i].Pos.Z, -1.0);
        const double x = Walkers[i].Pos.X;
        EXPECT_TRUE(x == 1.0 || x == 3.0 || x == 5.0) << x;
    }
    for (int i = 4; i < MaxWalkers; ++i)
        EXPECT_TRUE(Walkers[i].CellIndex == 0 || Walkers[i].CellIndex == 1) << i;
    EXPECT_GE(failed, 3);
    EXPECT_LE(WalkerCount, 30 - failed);
}

TEST_F(Placement, NoOpenCellLeavesThePlayerAlone)
{
    for (const auto& lines : std::vector<std::vector<std::string>>{{"###", "#0#"}, {}}) {
        Start(lines);
        FixedSeed = 5u;
        RandSeed = 77u;
        PlaceBots();
        EXPECT_EQ(RandSeed, 5u) << "seeded first";
        EXPECT_EQ(WalkerCount, 1);
        for (int i = 0; i < MaxWalkers; ++i)
            EXPECT_EQ(Walkers[i].CellIndex, 0) << i;
    }
}

TEST_F(Placement, SeededFromTheSourceAndReproducible)
{
    auto place = [](uint32_t before) {
        Start(Field(3, 4));
        FixedSeed = 31337u;
        RandSeed = before;
        PlaceBots();
        std::vector<double> out;
        for (const auto& w : Walkers) {
            out.push_back(w.Pos.X);
            out.push_back(w.Pos.Z);
            out.push_back(w.CellIndex);
        }
        out.push_back(WalkerCount);
        return out;
    };
    EXPECT_EQ(place(0u), place(123456u));
}

TEST_F(Placement, SingleWalkerPlacesNothing)
{
    Start(Field(2, 2));
    WalkerCount = 1;
    FixedSeed = 8u;
    PlaceBots();
    EXPECT_EQ(RandSeed, 8u);
    EXPECT_EQ(WalkerCount, 1);
    EXPECT_EQ(Walkers[1].CellIndex, 0);
}

TEST_F(Placement, CellFreeAndTouchesEarlier)
{
    Start(Field(2, 2));
    Walkers[0].CellIndex = 2;
    Walkers[1].CellIndex = 3;
    Walkers[2].CellIndex = 0;
    EXPECT_TRUE(CellFree(0, 2));
    EXPECT_TRUE(CellFree(-4, 2));
    EXPECT_FALSE(CellFree(1, 2));
    EXPECT_TRUE(CellFree(1, 3));
    EXPECT_FALSE(CellFree(2, 3));
    EXPECT_TRUE(CellFree(3, 4));

    Walkers[0].Pos = {0, 0.68, 0};
    Walkers[1].Pos = {1, 0.68, 1};
    Walkers[2].Pos = {3, 5.0, 3};
    Walkers[3].Pos = {0.5, 0.68, 0.5};
    EXPECT_FALSE(TouchesEarlier(0));
    EXPECT_FALSE(TouchesEarlier(-1));
    EXPECT_FALSE(TouchesEarlier(1));
    EXPECT_FALSE(TouchesEarlier(3));
    Walkers[3].Pos = {0.1, 0.68, 0.1};
    EXPECT_TRUE(TouchesEarlier(3));
}

}  // namespace
