// Reading and building maps of several shapes with the memory they take, and
// the visibility pass that runs when the player enters another cell.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "motion/motion.h"
#include "walkers/walker.h"

namespace {

// Writes a map file into the temporary folder once per name.
std::string TempMap(const std::string& name, const std::string& text)
{
    std::string p = (std::filesystem::temp_directory_path() / ("quandor-bench-" + name + ".txt")).string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    return p;
}

// Rows x Cols positions, 30% blocks and the rest open floor with or without a
// ceiling, "@" in the middle; the same map on every run.
std::string RandomMapText(int Rows, int Cols)
{
    const uint32_t saved = RandSeed;
    RandSeed = 2024u;
    std::string text;
    text.reserve(static_cast<size_t>(Rows) * static_cast<size_t>(Cols + 2));
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < Cols; ++c) {
            const int32_t k = Random(10);
            char ch = k < 3 ? '#' : k < 7 ? ' ' : '^';
            if (r == Rows / 2 && c == Cols / 2)
                ch = '@';
            text += ch;
        }
        text += "\r\n";
    }
    RandSeed = saved;
    return text;
}

// One line of Cols blocks, Rows - 2 empty lines and a short last line with
// the start: a Rows x Cols rectangle from a file of a few tens of kilobytes.
std::string SparseMapText(int Rows, int Cols)
{
    return std::string(static_cast<size_t>(Cols), '#') + "\n" + std::string(static_cast<size_t>(Rows - 2), '\n') +
           "^@^\n";
}

std::string ShippedMapFile()
{
    const std::filesystem::path maps = std::filesystem::path(QUANDOR_SOURCE_DIR) / "Maps";
    std::ifstream list(maps / "MapFile.txt");
    std::string name;
    std::getline(list, name);
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    return (maps / name).string();
}

const std::string& MapFile(int which)
{
    static const std::string files[] = {
        ShippedMapFile(),
        TempMap("random-1000", RandomMapText(1000, 1000)),
        TempMap("random-2000", RandomMapText(2000, 2000)),
        TempMap("sparse-20000", SparseMapText(20000, 20000)),
        TempMap("sparse-30001", SparseMapText(30001, 30000)),
    };
    return files[which];
}

const char* const MapNames[] = {"shipped", "1000x1000", "2000x2000", "sparse 20000x20000", "sparse 30001x30000"};

// Kilobytes from a line of /proc/self/status such as "VmRSS:".
long StatusKB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

void FreshWalkers()
{
    ResetAllGlobals();
    StepLength = 0.01f;
    InitWalkers();
}

// Reads and builds the map; false with the error's text when that fails.
bool ReadAndBuild(const std::string& file, std::string& error)
{
    try {
        ReadMapRows(file);
        BuildMaze();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Reading and building one map. Before timing, one build measures the rise of
// the peak resident size over the size before reading (the kernel's peak is
// reset first) and the bytes that the map's arrays hold afterwards.
void BM_ReadAndBuild(benchmark::State& state)
{
    const std::string& file = MapFile(static_cast<int>(state.range(0)));
    state.SetLabel(MapNames[state.range(0)]);
    FreshWalkers();
    malloc_trim(0);
    const long before = StatusKB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    std::string error;
    if (!ReadAndBuild(file, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const long peak = StatusKB("VmHWM:");
    size_t rowBytes = MapRows.capacity() * sizeof(std::string);
    size_t textBytes = 0;
    for (const std::string& row : MapRows)
        textBytes += row.capacity() > 15 ? row.capacity() + 1 : 0;  // short rows live inside the string
    const size_t modelBytes = Cells.capacity() * sizeof(TCell) + Blocks.capacity() * sizeof(TBlock);
    const size_t lookupBytes = CellLookupBytes();
    for (auto _ : state) {
        FreshWalkers();
        if (!ReadAndBuild(file, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(CellCount);
    }
    state.counters["rows"] = MapRowCount;
    state.counters["cells"] = CellCount;
    state.counters["blocks"] = BlockCount;
    state.counters["peak_rise_MB"] = static_cast<double>(peak - before) * 1024.0 / 1e6;
    state.counters["rows_B"] = static_cast<double>(rowBytes);
    state.counters["text_B"] = static_cast<double>(textBytes);
    state.counters["cells_blocks_B"] = static_cast<double>(modelBytes);
    state.counters["lookup_B"] = static_cast<double>(lookupBytes);
}
BENCHMARK(BM_ReadAndBuild)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The player steps back and forth between its start cell and the open cell
// next to it; every step is one cell change and one visibility pass.
void BM_CellChange(benchmark::State& state)
{
    const std::string& file = MapFile(static_cast<int>(state.range(0)));
    state.SetLabel(MapNames[state.range(0)]);
    FreshWalkers();
    std::string error;
    if (!ReadAndBuild(file, error) || Walkers[0].CellIndex == 0) {
        state.SkipWithError(error.empty() ? "no start cell" : error.c_str());
        return;
    }
    const int32_t start = Walkers[0].CellIndex;
    int32_t next = 0;
    const TVec3& s = Cells[static_cast<size_t>(start)].Center;
    for (int32_t n = 1; n <= CellCount && next == 0; ++n) {
        const TVec3& c = Cells[static_cast<size_t>(n)].Center;
        const double d = std::abs(c.X - s.X) + std::abs(c.Z - s.Z);
        if (d == 2.0)
            next = n;
    }
    if (next == 0) {
        state.SkipWithError("no open neighbour of the start cell");
        return;
    }
    bool there = false;
    for (auto _ : state) {
        there = !there;
        Walkers[0].CellIndex = there ? next : start;
        UpdateVisibility();
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = CellCount;
    state.counters["blocks"] = BlockCount;
}
BENCHMARK(BM_CellChange)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The cell lookup of the motion step: points spread over the whole map, each
// looked up as a walker that left its cell would be.
void BM_FindCell(benchmark::State& state)
{
    const std::string& file = MapFile(static_cast<int>(state.range(0)));
    state.SetLabel(MapNames[state.range(0)]);
    FreshWalkers();
    std::string error;
    if (!ReadAndBuild(file, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> xs(4096), zs(4096);
    const uint32_t saved = RandSeed;
    RandSeed = 7u;
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = RandomReal() * 2.0 * MapColCount - 2.0;
        zs[i] = RandomReal() * 2.0 * MapRowCount - 2.0;
    }
    RandSeed = saved;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindCell(1, xs[i], zs[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_FindCell)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

}  // namespace
