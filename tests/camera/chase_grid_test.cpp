// The clearance search finds the same eye through the map grid as by
// scanning every cell and block in order.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/reset.h"
#include "camera/camera.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "support/maps.h"
#include "walkers/walker.h"

namespace {

// Line lengths are drawn separately, 1 to 14, so the maps are ragged. A space comes up 3 times in
// 9 and '^' twice; pick's upper bound must stay the last index of chars.
std::vector<std::string> RandomMap(std::mt19937& rng)
{
    const char chars[] = {' ', ' ', ' ', '^', '^', 'o', '0', '#', '@'};
    std::uniform_int_distribution<int> size(1, 14), pick(0, 8);
    std::vector<std::string> lines(static_cast<size_t>(size(rng)));
    for (auto& l : lines) {
        l.resize(static_cast<size_t>(size(rng)));
        for (auto& ch : l)
            ch = chars[pick(rng)];
    }
    return lines;
}

struct TOutcome {
    TVec3 Eye;
    double Distance;
};

// ClearChaseEye takes its start from CamDistance and overwrites it with the result, so the start
// is set again for each search and the results are copied out.
TOutcome Search(double Distance)
{
    CamDistance = Distance;
    ClearChaseEye();
    return {ChaseEye, CamDistance};
}

TEST(ChaseGrid, SameEyeAsAScanOnRandomMaps)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    int compared = 0;
    for (int map = 0; map < 60; ++map) {
        ResetAllGlobals();
        BuildMapFromLines(RandomMap(rng));
        // Without cells there is nowhere to stand, and the modulo below would divide by zero.
        if (CellCount == 0)
            continue;
        const TCellLookup grid = CellLookup;
        for (int i = 0; i < 200; ++i) {
            // Slots count from 1: with 10 cells, a draw of 0.37 gives 3 and so Cells[4]. The
            // modulo keeps a product that reaches CellCount in range.
            const TCell& c = Cells[1 + static_cast<size_t>(unit(rng) * CellCount) % CellCount];
            Walkers[0].Pos = {c.Center.X - 1 + 2 * unit(rng), 0.68 + 1.2 * unit(rng), c.Center.Z - 1 + 2 * unit(rng)};
            EyeHeight = static_cast<float>(0.68 + 1.3 * unit(rng));
            const double yaw = 6.3 * unit(rng), pitch = 3 * unit(rng) - 1.5;
            // The length is 0.005 at any yaw and pitch; pitch stays within 1.5 radians, just short
            // of straight up or down.
            CamForward = {0.005 * std::cos(pitch) * std::cos(yaw), 0.005 * std::sin(pitch),
                          0.005 * std::cos(pitch) * std::sin(yaw)};
            const double distance = 2000 * unit(rng);

            CellLookup = grid;
            const TOutcome fast = Search(distance);
            CellLookup = TCellLookup{};  // no lookup: every cell and block is scanned
            const TOutcome slow = Search(distance);
            ASSERT_EQ(fast.Distance, slow.Distance) << "map " << map << " try " << i;
            ASSERT_EQ(fast.Eye.X, slow.Eye.X);
            ASSERT_EQ(fast.Eye.Y, slow.Eye.Y);
            ASSERT_EQ(fast.Eye.Z, slow.Eye.Z);

            // Reaches 4 units past the map on each side: 10 columns span 0 to 20, and x runs from
            // -4 to 24.
            const double x = -4 + (2.0 * MapColCount + 8) * unit(rng), z = -4 + (2.0 * MapRowCount + 8) * unit(rng);
            // Must run before the grid is put back, while the empty lookup is still in force.
            const bool scanned = EyeOverBlocks(x, 3, z);
            CellLookup = grid;
            ASSERT_EQ(EyeOverBlocks(x, 3, z), scanned) << x << " " << z;
            ++compared;
        }
    }
    // At 200 tries a map this needs at least 26 of the 60 maps to have cells, so the test can't
    // pass by skipping nearly all of them.
    EXPECT_GT(compared, 5000);
}

}  // namespace
