// Whole frames in the offscreen software context: the tick's camera set-up,
// the drawing and glFinish, per view, with and without the reflective floor
// and the overhead map, on the shipped map at 1280 x 720, 1920 x 1080 and
// 2560 x 1440 and on generated 1000 x 1000 and 2000 x 2000 maps (30% blocks,
// the start in the middle) at 1280 x 720. LP_NUM_THREADS picks llvmpipe's
// raster threads.
// Each also reports the vertices sent per frame. The pacing wait runs on the
// headless clock and costs nothing here.

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/frmgl.h"
#include "bench_start.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "platform/headless.h"

// Every vertex the drawing sends passes here on its way to GL.
namespace {
uint64_t VerticesSent = 0;
template <typename F>
F RealGL(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    static auto real = RealGL<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
    ++VerticesSent;
    real(x, y, z);
}

extern "C" void glVertex2f(GLfloat x, GLfloat y)
{
    static auto real = RealGL<void (*)(GLfloat, GLfloat)>("glVertex2f");
    ++VerticesSent;
    real(x, y);
}

namespace {

// A square map of Size x Size positions: a border of blocks, 30% blocks at
// random inside, the start in the middle.
void WriteGeneratedMap(const std::filesystem::path& folder, int Size)
{
    std::filesystem::create_directories(folder / "Maps");
    std::ofstream(folder / "Maps" / "MapFile.txt") << "Generated.txt\n";
    std::ofstream out(folder / "Maps" / "Generated.txt", std::ios::binary);
    uint32_t seed = 1;
    std::string line(static_cast<size_t>(Size), ' ');
    for (int r = 0; r < Size; ++r) {
        for (int c = 0; c < Size; ++c) {
            seed = seed * 134775813u + 1u;
            const bool edge = r == 0 || c == 0 || r == Size - 1 || c == Size - 1;
            line[static_cast<size_t>(c)] = edge || (static_cast<uint64_t>(seed) * 100u >> 32) < 30 ? '#' : ' ';
        }
        if (r == Size / 2)
            line[static_cast<size_t>(Size / 2)] = '@';
        out << line << '\n';
    }
}

// Starts the program on map 0 (shipped), 1 (1000 x 1000) or 2 (2000 x 2000),
// unless it already runs on it.
void StartOn(int Map)
{
    // Another benchmark may have reset the program in between.
    static int current = -1;
    static int32_t cells = -1;
    if (current == Map && frmGL && CellCount == cells)
        return;
    std::filesystem::path folder = QUANDOR_SOURCE_DIR;
    if (Map != 0) {
        folder = std::filesystem::temp_directory_path() / ("quandor-bench-" + std::to_string(Map));
        if (!std::filesystem::exists(folder / "Maps" / "Generated.txt"))
            WriteGeneratedMap(folder, Map == 1 ? 1000 : 2000);
    }
    StartProgramIn(folder);
    current = Map;
    cells = CellCount;
}

const char* const MapNames[] = {"shipped", "1000 x 1000", "2000 x 2000"};
const int Sizes[][2] = {{1280, 720}, {1920, 1080}, {2560, 1440}};

void Frame(benchmark::State& state)
{
    StartOn(static_cast<int>(state.range(0)));
    const int* size = Sizes[state.range(4)];
    HeadlessSetClientSize(size[0], size[1]);
    ViewMode = static_cast<int32_t>(state.range(1));
    MirrorFloor = state.range(2) != 0;
    FloorAlpha = MirrorFloor ? 0.75 : 1.0;
    ShowMap = state.range(3) != 0;
    // One tick places the third-person camera behind the player.
    frmGL->Timer1Timer();
    const uint64_t before = VerticesSent;
    for (auto _ : state) {
        frmGL->FormResize();
        frmGL->FormPaint();
    }
    state.counters["vertices"] =
        benchmark::Counter(static_cast<double>(VerticesSent - before), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(MapNames[state.range(0)]) + ", " + std::to_string(size[0]) + " x " +
                   std::to_string(size[1]) + ", view " + std::to_string(ViewMode) +
                   (MirrorFloor ? ", reflective floor" : "") + (ShowMap ? ", overhead map" : ""));
    ShowMap = false;
    MirrorFloor = false;
}

void FrameCases(benchmark::internal::Benchmark* b)
{
    // A fixed number of frames, for profilers that run far slower than the clock.
    if (const char* n = std::getenv("QUANDOR_BENCH_ITERATIONS"))
        b->Iterations(std::atoi(n));
    for (int map = 0; map < 3; ++map)
        for (int size = 0; size < (map == 0 ? 3 : 1); ++size) {
            for (int view = 1; view <= 3; ++view)
                b->Args({map, view, 0, 0, size});
            b->Args({map, 1, 1, 0, size});
            b->Args({map, 2, 1, 0, size});
            b->Args({map, 1, 0, 1, size});
        }
}

BENCHMARK(Frame)->Apply(FrameCases)->Unit(benchmark::kMillisecond);

}  // namespace
