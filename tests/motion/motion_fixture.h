// Shared set-up of the motion tests: clean globals, the start-up step
// constants, walker defaults and mazes built from map text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "walkers/walker.h"

// Map rows into MapRows and the maze built from them, player on "@".
inline void BuildTestMaze(const std::vector<std::string>& rows)
{
    MapRows = rows;
    MapRowCount = static_cast<int32_t>(rows.size());
    MapColCount = 0;
    for (const auto& r : rows)
        if (static_cast<int32_t>(r.size()) > MapColCount)
            MapColCount = static_cast<int32_t>(r.size());
    BuildMaze();
}

// Cell number of the map position at line r, column c (0 when none).
inline int32_t CellAt(int32_t r, int32_t c)
{
    for (int32_t n = 1; n <= CellCount; ++n)
        if (Cells[n].Center.X == 2.0 * c - 1.0 && Cells[n].Center.Z == 2.0 * r - 1.0)
            return n;
    return 0;
}

// Seed s advanced by n draws.
inline uint32_t SeedAfter(uint32_t s, int n)
{
    const uint32_t saved = RandSeed;
    RandSeed = s;
    for (int i = 0; i < n; ++i)
        NextRandSeed();
    const uint32_t result = RandSeed;
    RandSeed = saved;
    return result;
}

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAllGlobals();
        StepLength = 0.01f;
        TurnStep = 0.02f;
        InitWalkers();
        WalkerCount = 1;
        RandSeed = 12345u;
    }

    // Puts walker w at the centre of map position (r, c), on the floor, in its cell.
    void PlaceAt(int w, int32_t r, int32_t c)
    {
        TWalker& W = Walkers[w];
        W.Pos = {2.0 * c - 1.0, 0.68, 2.0 * r - 1.0};
        W.PrevPos = W.Pos;
        W.CellIndex = CellAt(r, c);
    }

    static void Hold(int w, int key, bool down = true) { Walkers[w].Keys[key] = down; }
};
