// One simulation tick (the motion step of all 30 walkers) on the shipped map
// and on a generated 1000 x 1000 map. The cell lookup goes through the map
// grid, so the large map should cost about the same per tick.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "motion/motion.h"
#include "sim/sim.h"
#include "support/maps.h"
#include "walkers/placement.h"
#include "walkers/walker.h"

namespace {

// Rooms of 7 x 7 open positions between walls with a door in each, some under
// a ceiling, some with a pillar or a post block; "@" near the middle.
std::vector<std::string> RoomsMap(int Rows, int Cols)
{
    std::vector<std::string> map(static_cast<size_t>(Rows), std::string(static_cast<size_t>(Cols), ' '));
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cols; ++c) {
            char& ch = map[static_cast<size_t>(r)][static_cast<size_t>(c)];
            const bool wallRow = r % 8 == 0 || r == Rows - 1, wallCol = c % 8 == 0 || c == Cols - 1;
            const int room = (r / 8) * 131 + c / 8;
            if (wallRow || wallCol) {
                const bool door = (wallRow && !wallCol && c % 8 == 4 && r != 0 && r != Rows - 1) ||
                                  (wallCol && !wallRow && r % 8 == 4 && c != 0 && c != Cols - 1);
                ch = door ? ' ' : '#';
            } else if (room % 3 == 0) {
                ch = '^';
            }
            if (!wallRow && !wallCol && r % 8 == 2 && c % 8 == 2)
                ch = room % 2 ? 'o' : '0';
        }
    map[static_cast<size_t>(Rows / 2 / 8 * 8 + 4)][static_cast<size_t>(Cols / 2 / 8 * 8 + 4)] = '@';
    return map;
}

std::vector<std::string> ShippedMap()
{
    // The shipped map sits in Maps/ beside the bench folder, named by the
    // first line of its list file.
    const std::filesystem::path maps = std::filesystem::path(__FILE__).parent_path().parent_path() / "Maps";
    std::string name;
    std::getline(std::ifstream(maps / "MapFile.txt"), name);
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    const std::filesystem::path file = maps / name;
    if (!name.empty() && std::filesystem::exists(file)) {
        ReadMapRows(file.string());
        return MapRows;
    }
    return RoomsMap(30, 30);
}

uint32_t FixedSeed()
{
    return 4242u;
}

// Start-up as the program makes it: walker defaults, the maze, the bots placed
// from a fixed seed; every walker in the wander mode, the player standing still.
void StartUp(const std::vector<std::string>& map)
{
    ResetAllGlobals();
    StepLength = 0.01f;
    TurnStep = 0.02f;
    FullScreen = true;
    InitWalkers();
    SetMapLines(map);
    BuildMaze();
    RandomizeSource = FixedSeed;
    PlaceBots();
}

void RunTicks(benchmark::State& state, const std::vector<std::string>& map)
{
    StartUp(map);
    // Let the bots spread out and get going before measuring.
    for (int t = 0; t < 200; ++t)
        for (int w = 0; w < WalkerCount; ++w)
            StepWalker(w);
    const int32_t playerCell = Walkers[0].CellIndex;
    for (auto _ : state) {
        for (int w = 0; w < WalkerCount; ++w)
            StepWalker(w);
        benchmark::ClobberMemory();
    }
    state.counters["walkers"] = WalkerCount;
    state.counters["cells"] = CellCount;
    state.counters["player_moved"] = Walkers[0].CellIndex != playerCell;
}

void BM_TickShippedMap(benchmark::State& state)
{
    static const std::vector<std::string> map = [] {
        ResetAllGlobals();
        return ShippedMap();
    }();
    RunTicks(state, map);
}
BENCHMARK(BM_TickShippedMap);

void BM_TickMap1000(benchmark::State& state)
{
    static const std::vector<std::string> map = RoomsMap(1000, 1000);
    RunTicks(state, map);
}
BENCHMARK(BM_TickMap1000)->Iterations(20000);

// What a network game's rollback over a whole window costs: the state saved
// before the first tick put back, then 16 ticks run again, each saving its
// state first.
void RunRollback(benchmark::State& state, const std::vector<std::string>& map)
{
    StartUp(map);
    for (int t = 0; t < 200; ++t)
        SimTick();
    static TSimState before, each;
    SaveSimState(before);
    for (auto _ : state) {
        RestoreSimState(before);
        for (int t = 0; t < 16; ++t) {
            SaveSimState(each);
            SimTick();
        }
        benchmark::ClobberMemory();
    }
    state.counters["state_bytes"] = sizeof(TSimState);
}

void BM_Rollback16ShippedMap(benchmark::State& state)
{
    static const std::vector<std::string> map = [] {
        ResetAllGlobals();
        return ShippedMap();
    }();
    RunRollback(state, map);
}
BENCHMARK(BM_Rollback16ShippedMap);

void BM_Rollback16Map1000(benchmark::State& state)
{
    static const std::vector<std::string> map = RoomsMap(1000, 1000);
    RunRollback(state, map);
}
BENCHMARK(BM_Rollback16Map1000)->Iterations(2000);

}  // namespace
