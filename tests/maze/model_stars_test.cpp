// The sky of stars over the maze's rectangle.
#include <gtest/gtest.h>

#include "app/reset.h"
#include "common/random.h"
#include "maze/maze.h"
#include "maze/overlays.h"

namespace {

// Pins the star sky to its random draws: each map size and seed is generated once, then RandSeed
// is rewound and every star is recomputed from three reals, so a changed order, count or scale
// shows up. The second test checks the ranges on the smallest map.
TEST(StarGeneration, ThreeDrawsPerStarInTheOrderXYZ)
{
    struct {
        int32_t Rows, Cols;
        uint32_t Seed;
    } cases[] = {{1, 1, 0u}, {7, 40, 12345u}, {1000, 3, 0xDEADBEEFu}};
    for (const auto& tc : cases) {
        ResetAllGlobals();
        MapRowCount = tc.Rows;
        MapColCount = tc.Cols;
        RandSeed = tc.Seed;
        GenerateStars();
        const uint32_t after = RandSeed;

        RandSeed = tc.Seed;
        for (int i = 0; i < StarCount; ++i) {
            // Declarators are initialised left to right, so the draws are taken as x, y, z.
            double x = RandomReal(), y = RandomReal(), z = RandomReal();
            EXPECT_DOUBLE_EQ(Stars[i].X, x * (tc.Cols * 2 + 100) - 50) << i;
            EXPECT_DOUBLE_EQ(Stars[i].Y, y * 10 + 30) << i;
            EXPECT_DOUBLE_EQ(Stars[i].Z, z * (tc.Rows * 2 + 100) - 50) << i;
        }
        EXPECT_EQ(RandSeed, after) << "exactly 600 draws";
    }
}

TEST(StarGeneration, OneByOneMapStaysWithinTheWidenedSquare)
{
    ResetAllGlobals();
    MapRowCount = 1;
    MapColCount = 1;
    RandSeed = 777u;
    GenerateStars();
    for (const TVec3& s : Stars) {
        EXPECT_GE(s.X, -50.0);
        // 1 * 2 + 100 - 50 = 52, the limit a draw just below 1 approaches.
        EXPECT_LT(s.X, 52.0);
        EXPECT_GE(s.Y, 30.0);
        EXPECT_LT(s.Y, 40.0);
        EXPECT_GE(s.Z, -50.0);
        EXPECT_LT(s.Z, 52.0);
    }
}

}  // namespace
