// Reading and building a 1000 x 1000 map, and one visibility pass over it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "walkers/walker.h"

namespace {

// A generated 1000 x 1000 map of corridors, pillars, ceilings and blocks,
// written once to a temporary file.
const std::string& BigMapFile()
{
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "quandor-bench-1000.txt").string();
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        uint32_t saved = RandSeed;
        RandSeed = 2024u;
        const char kinds[] = {' ', ' ', ' ', '^', '^', '0', '#', 'o'};
        std::string line(1000, ' ');
        for (int r = 0; r < 1000; ++r) {
            for (int c = 0; c < 1000; ++c)
                line[static_cast<size_t>(c)] = kinds[Random(8)];
            if (r == 500)
                line[500] = '@';
            out << line << "\r\n";
        }
        RandSeed = saved;
        return p;
    }();
    return path;
}

void BM_ReadAndBuild1000(benchmark::State& state)
{
    const std::string& file = BigMapFile();
    for (auto _ : state) {
        ResetAllGlobals();
        StepLength = 0.01f;
        InitWalkers();
        ReadMapRows(file);
        BuildMaze();
        benchmark::DoNotOptimize(CellCount);
    }
    state.counters["cells"] = CellCount;
    state.counters["blocks"] = BlockCount;
}
BENCHMARK(BM_ReadAndBuild1000)->Unit(benchmark::kMillisecond);

void BM_UpdateVisibility1000(benchmark::State& state)
{
    ResetAllGlobals();
    StepLength = 0.01f;
    InitWalkers();
    ReadMapRows(BigMapFile());
    BuildMaze();
    for (auto _ : state) {
        UpdateVisibility();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateVisibility1000)->Unit(benchmark::kMillisecond);

}  // namespace
