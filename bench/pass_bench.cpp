// Where a frame's time goes: the frame of FormPaint taken apart into its
// passes (the mirrored maze, the mirrored figures, the maze, the figures, the
// stars, the overlay), each ended with glFinish so that its time holds both
// the vertex work on this thread and the rasterizer's. Alongside, with
// occlusion queries, the fragments each pass rasterizes and those that pass
// the depth test when they are drawn (both per pixel of the window): what the
// rasterizer shades and what a perfect front-to-back order would leave.
// Shipped map, 1280 x 720 and 1920 x 1080; LP_NUM_THREADS picks the threads.

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/frmgl.h"
#include "bench_start.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/overlays.h"
#include "platform/headless.h"
#include "walkers/walker.h"
#include "walkers/walker_draw.h"

namespace {

const int Sizes[][2] = {{1280, 720}, {1920, 1080}, {2560, 1440}};

void StartShipped(int Size)
{
    static bool started = false;
    if (!started || !frmGL) {
        StartProgramIn(QUANDOR_SOURCE_DIR);
        started = true;
    }
    HeadlessSetClientSize(Sizes[Size][0], Sizes[Size][1]);
}

enum TPass { Clear, MirrorMaze, MirrorFigures, Maze, Figures, Stars, Overlay, Present, PassCount };
const char* const PassNames[PassCount] = {"clear", "mirror maze", "mirror figures", "maze", "figures",
                                          "stars", "overlay", "present"};

using TClock = std::chrono::steady_clock;

// Processor time of this thread, in milliseconds.
double MainCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Processor time of llvmpipe's raster threads, in milliseconds, from the
// scheduler's account of each thread.
double RasterCpuMs()
{
    double sum = 0.0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("llvmpipe", 0) != 0)
            continue;
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0.0;
        stat >> ns;
        sum += ns / 1e6;
    }
    return sum;
}

// The query entry points of the offscreen context.
template <typename F>
F Proc(const char* Name)
{
    return reinterpret_cast<F>(OSMesaGetProcAddress(Name));
}
PFNGLGENQUERIESPROC glGenQueries;
PFNGLDELETEQUERIESPROC glDeleteQueries;
PFNGLBEGINQUERYPROC glBeginQuery;
PFNGLENDQUERYPROC glEndQuery;
PFNGLGETQUERYOBJECTUI64VPROC glGetQueryObjectui64v;

void LoadQueries()
{
    glGenQueries = Proc<PFNGLGENQUERIESPROC>("glGenQueries");
    glDeleteQueries = Proc<PFNGLDELETEQUERIESPROC>("glDeleteQueries");
    glBeginQuery = Proc<PFNGLBEGINQUERYPROC>("glBeginQuery");
    glEndQuery = Proc<PFNGLENDQUERYPROC>("glEndQuery");
    glGetQueryObjectui64v = Proc<PFNGLGETQUERYOBJECTUI64VPROC>("glGetQueryObjectui64v");
}

// FormPaint's steps, in its order, with a glFinish and a clock reading after
// each pass; Query, when not zero, counts each pass's samples passed.
struct TPassTimes {
    double Wall[PassCount] = {};
    double Main[PassCount] = {};
    double Raster[PassCount] = {};
};

void PaintInPasses(TPassTimes& Times, GLuint Query, double Samples[PassCount])
{
    // Each pass is charged from the end of the readings before it, so that
    // reading the clocks is charged to none.
    TPass pass = Clear;
    double raster = RasterCpuMs(), main = MainCpuMs();
    auto t = TClock::now();
    auto account = [&] {
        const auto now = TClock::now();
        const double m = MainCpuMs(), r = RasterCpuMs();
        Times.Wall[pass] += std::chrono::duration<double, std::milli>(now - t).count();
        Times.Main[pass] += m - main;
        Times.Raster[pass] += r - raster;
        raster = RasterCpuMs();
        main = MainCpuMs();
        t = TClock::now();
    };
    auto begin = [&](TPass p) {
        pass = p;
        if (Query)
            glBeginQuery(GL_SAMPLES_PASSED, Query);
    };
    auto end = [&] {
        if (Query) {
            glEndQuery(GL_SAMPLES_PASSED);
            GLuint64 n = 0;
            glGetQueryObjectui64v(Query, GL_QUERY_RESULT, &n);
            Samples[pass] += static_cast<double>(n);
        }
        glFinish();
        account();
    };
    begin(Clear);
    frmGL->FormResize();
    end();
    if (MirrorFloor && ViewMode != 3) {
        glPushMatrix();
        glScalef(1, -1, 1);
        glCullFace(GL_FRONT);
        begin(MirrorMaze);
        DrawMaze();
        end();
        begin(MirrorFigures);
        for (int i = 0; i < WalkerCount; ++i)
            DrawWalker(i, false);
        end();
        glPopMatrix();
    }
    if (ViewMode == 3)
        glCullFace(GL_BACK);
    else
        glDisable(GL_CULL_FACE);
    begin(Maze);
    DrawMaze();
    end();
    begin(Figures);
    for (int i = 0; i < WalkerCount; ++i)
        DrawWalker(i, true);
    end();
    begin(Stars);
    DrawStars();
    end();
    begin(Overlay);
    if (ShowMap)
        DrawOverheadMap();
    else if (ViewMode == 3)
        DrawCompass();
    ResetTo2D();
    end();
    pass = Present;
    PlatSwapBuffers(frmGL->DeviceContext);
    account();
}

void Passes(benchmark::State& state)
{
    StartShipped(static_cast<int>(state.range(4)));
    ViewMode = static_cast<int32_t>(state.range(0));
    MirrorFloor = state.range(1) != 0;
    FloorAlpha = MirrorFloor ? 0.75 : 1.0;
    ShowMap = state.range(2) != 0;
    FogOn = state.range(3) != 0;
    frmGL->Timer1Timer();
    const float light[4] = {LightPosition[0], LightPosition[1], LightPosition[2], LightPosition[3]};
    auto resetLight = [&] {
        for (int i = 0; i < 4; ++i)
            LightPosition[i] = light[i];
    };

    TPassTimes times;
    double none[PassCount] = {};
    for (auto _ : state) {
        resetLight();
        PaintInPasses(times, 0, none);
    }

    // One counted frame: the fragments that pass the depth test as drawn, and
    // (with every depth test passing) all the fragments rasterized.
    LoadQueries();
    GLuint query = 0;
    glGenQueries(1, &query);
    double passed[PassCount] = {}, rasterized[PassCount] = {};
    TPassTimes scratch;
    resetLight();
    PaintInPasses(scratch, query, passed);
    resetLight();
    glDepthFunc(GL_ALWAYS);
    PaintInPasses(scratch, query, rasterized);
    glDepthFunc(GL_LESS);
    glDeleteQueries(1, &query);

    int w = 0, h = 0;
    PlatGetClientSize(w, h);
    const double pixels = static_cast<double>(w) * h;
    const double n = static_cast<double>(state.iterations());
    for (int p = 0; p < PassCount; ++p) {
        if (times.Wall[p] == 0.0 && rasterized[p] == 0.0)
            continue;
        state.counters[std::string(PassNames[p]) + " ms"] = times.Wall[p] / n;
        state.counters[std::string(PassNames[p]) + " main"] = times.Main[p] / n;
        state.counters[std::string(PassNames[p]) + " raster"] = times.Raster[p] / n;
        if (p != Present) {
            state.counters[std::string(PassNames[p]) + " px"] = rasterized[p] / pixels;
            state.counters[std::string(PassNames[p]) + " px drawn"] = passed[p] / pixels;
        }
    }
    state.SetLabel(std::to_string(w) + " x " + std::to_string(h) + ", view " + std::to_string(ViewMode) +
                   (MirrorFloor ? ", reflective floor" : "") + (ShowMap ? ", overhead map" : "") +
                   (FogOn ? "" : ", no fog"));
    ShowMap = false;
    MirrorFloor = false;
    FogOn = true;
}

void PassCases(benchmark::internal::Benchmark* b)
{
    // A fixed number of frames, for profilers that run far slower than the clock.
    if (const char* n = std::getenv("QUANDOR_BENCH_ITERATIONS"))
        b->Iterations(std::atoi(n));
    for (int size = 0; size < 2; ++size) {
        b->Args({1, 0, 0, 1, size});
        b->Args({2, 0, 0, 1, size});
        b->Args({1, 1, 0, 1, size});
        b->Args({2, 1, 0, 1, size});
        b->Args({3, 0, 0, 1, size});
        b->Args({1, 0, 1, 1, size});
        b->Args({1, 0, 0, 0, size});
        b->Args({2, 1, 0, 0, size});
    }
}

BENCHMARK(Passes)->Apply(PassCases)->Unit(benchmark::kMillisecond);

}  // namespace
