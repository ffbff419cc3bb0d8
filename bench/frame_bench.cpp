// Whole frames of the shipped map in the offscreen software context at
// 1280 x 720: the tick's camera set-up, the drawing and glFinish, per view,
// with and without the reflective floor. The pacing wait runs on the
// headless clock and costs nothing here.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/frmgl.h"
#include "app/reset.h"
#include "common/settings.h"
#include "maze/maze_draw.h"
#include "platform/headless.h"

namespace {

void StartOnShippedMap()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    std::filesystem::current_path(QUANDOR_SOURCE_DIR);
    ResetAllGlobals();
    HeadlessReset();
    HeadlessSetClientSize(1280, 720);
    CreateMainForm();
    HeadlessRun(5);
}

void Frame(benchmark::State& state)
{
    StartOnShippedMap();
    ViewMode = static_cast<int32_t>(state.range(0));
    MirrorFloor = state.range(1) != 0;
    FloorAlpha = MirrorFloor ? 0.75 : 1.0;
    for (auto _ : state) {
        frmGL->FormResize();
        frmGL->FormPaint();
    }
    state.SetLabel(std::string("view ") + std::to_string(ViewMode) + (MirrorFloor ? " mirror" : ""));
}

BENCHMARK(Frame)
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
