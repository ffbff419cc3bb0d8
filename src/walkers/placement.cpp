// Start-up placement of the bots: a free cell of its own for each bot while
// there are more cells than bots, then random spots away from walls and from
// the walkers placed before.
#include <algorithm>

#include "common/random.h"
#include "maze/maze.h"
#include "walkers/placement.h"
#include "walkers/walker.h"

namespace {

constexpr double WallClearance = 17.0 / 52.0;  // four head radii
constexpr double Spread = 35.0 / 26.0;         // 2 - 2 * WallClearance
constexpr int MaxTries = 1000;

}  // namespace

bool CellFree(int32_t n, int32_t Cell)
{
    const int32_t last = std::min<int32_t>(n, MaxWalkers);
    for (int32_t j = 0; j < last; ++j)
        if (Walkers[j].CellIndex == Cell)
            return false;
    return true;
}

bool TouchesEarlier(int32_t i)
{
    if (i < 0 || i >= MaxWalkers)
        return false;
    for (int32_t j = 0; j < i; ++j)
        if (WalkersTouch(j, i))
            return true;
    return false;
}

void PlaceBots()
{
    Randomize();
    if (WalkerCount <= 1)
        return;

    // Only cells that really exist can be drawn.
    const int32_t cellCount =
        std::min<int32_t>(CellCount, static_cast<int32_t>(std::max<size_t>(Cells.size(), 1) - 1));
    if (cellCount <= 0) {
        // Nothing to stand on: the player goes on alone, every bot out of the
        // active range and holding no cell.
        for (int i = 1; i < MaxWalkers; ++i)
            Walkers[i].CellIndex = 0;
        WalkerCount = 1;
        return;
    }

    // The number of bots is fixed before the loop; lowering WalkerCount later
    // does not shorten it.
    const int32_t bots = std::min<int32_t>(WalkerCount, MaxWalkers) - 1;
    for (int32_t i = 1; i <= bots; ++i) {
        TWalker& bot = Walkers[i];
        bot.CellIndex = 0;
        int tries = 0;
        do {
            ++tries;
            const int32_t k = Random(cellCount) + 1;
            const TCell& cell = Cells[static_cast<size_t>(k)];
            if (CellFree(i, k)) {
                bot.Pos.X = cell.Center.X;
                bot.Pos.Z = cell.Center.Z;
                bot.CellIndex = k;
            } else if (i >= cellCount) {
                bot.Pos.X = cell.Center.X - 1.0 + WallClearance + Spread * RandomReal();
                bot.Pos.Z = cell.Center.Z - 1.0 + WallClearance + Spread * RandomReal();
                if (!TouchesEarlier(i))
                    bot.CellIndex = k;
            }
            // A pillar fills its cell: the try does not count.
            if (cell.HasPillar)
                bot.CellIndex = 0;
            if (tries > MaxTries)
                --WalkerCount;
        } while (bot.CellIndex == 0 && tries <= MaxTries);
    }
}
