// Skipping what cannot reach the screen, and drawing the opaque parts without
// blending, leaves every pixel as it was: whole frames of the program, drawn
// as shipped and drawn the plain way (every cell, block, figure and map square
// sent, blending on throughout), compared pixel for pixel in many views, at
// the default full-screen size, at 1920 x 1080 and in the designed window.

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/frmgl.h"
#include "camera/camera.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "platform/headless.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"

namespace {

using CulledFrameTest = TAppTest;

// 100 x 90 positions, wider than the top view and the overhead map: a random
// scatter of blocks, ceilings, pillars and posts around an open hall, a long
// corridor and a closed corner. Spot 0 is the corner, 1 the corridor, 2 the hall.
std::vector<std::string> FixtureMap(int Spot)
{
    const int rows = 90, cols = 100;
    std::vector<std::string> m(rows, std::string(cols, ' '));
    std::mt19937 gen(14);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int p = pick(gen);
            m[r][c] = p < 30 ? '#' : p < 36 ? '^' : p < 39 ? 'o' : p < 41 ? '0' : ' ';
            if (r == 0 || c == 0 || r == rows - 1 || c == cols - 1)
                m[r][c] = '#';
        }
    for (int r = 40; r <= 52; ++r)
        for (int c = 40; c <= 60; ++c)
            m[r][c] = (r % 4 == 0 && c % 5 == 0) ? 'o' : ' ';
    for (int c = 4; c <= 95; ++c) {
        m[9][c] = '#';
        m[10][c] = c % 7 == 0 ? '^' : ' ';
        m[11][c] = '#';
    }
    m[1][1] = m[1][2] = m[2][1] = m[2][2] = ' ';
    m[1][3] = m[3][1] = m[3][2] = m[2][3] = m[3][3] = '#';
    const int at[3][2] = {{1, 1}, {10, 30}, {46, 50}};
    m[at[Spot][0]][at[Spot][1]] = '@';
    return m;
}

// Moves the bots to points near the edges of the current view: just inside or
// just outside the window's border, or close to the eye.
void PlaceBotsNearTheEdges()
{
    double proj[16], model[16];
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    auto clip = [&](double x, double y, double z, double out[4]) {
        double e[4];
        for (int r = 0; r < 4; ++r)
            e[r] = model[r] * x + model[4 + r] * y + model[8 + r] * z + model[12 + r];
        for (int r = 0; r < 4; ++r)
            out[r] = proj[r] * e[0] + proj[4 + r] * e[1] + proj[8 + r] * e[2] + proj[12 + r] * e[3];
    };
    std::vector<TVec3> spots;
    for (double z = -1.0; z < 2.0 * MapRowCount; z += 0.7)
        for (double x = -1.0; x < 2.0 * MapColCount; x += 0.7) {
            double c[4];
            clip(x, 0.68, z, c);
            if (!(c[3] > 0.0))
                continue;
            const double edge = std::max(std::fabs(c[0]), std::fabs(c[1])) / c[3];
            if ((edge > 0.9 && edge < 1.15) || c[3] < 0.8)
                spots.push_back({x, 0.68, z});
        }
    ASSERT_FALSE(spots.empty());
    std::mt19937 gen(7);
    std::shuffle(spots.begin(), spots.end(), gen);
    for (int i = 1; i < WalkerCount; ++i) {
        Walkers[i].Pos = spots[static_cast<size_t>(i) % spots.size()];
        const double a = i * 0.9;
        Walkers[i].Face = {std::cos(a) * 0.005, std::sin(a) * 0.005};
        Walkers[i].SwingAngle = (i % 5 - 2) * 20.0;
        Walkers[i].SpreadAngle = (i % 3) * 10.0;
    }
}

// One frame as the tick ends it: resize, paint, present.
std::vector<uint8_t> DrawFrame(bool Everything)
{
    DrawEverything = Everything;
    frmGL->FormResize();
    frmGL->FormPaint();
    DrawEverything = false;
    return HeadlessFrontBuffer();
}

struct TScene {
    const char* Name;
    int Spot;
    bool Windowed;
    int TurnTicks;  // ticks of turning left before the frames
    int MouseDy;    // full-screen mouse look: positive looks down
    int Width = 1280, Height = 720;  // the screen, and so the full-screen window
    bool Plain = false;              // checker textures (key B) instead of patterns
};

struct TView {
    int View;
    bool Mirror, Fog, Map;
    float TopHeight;
};

TEST_F(CulledFrameTest, EveryPixelEqualsTheFullDraw)
{
    const TScene scenes[] = {
        {"corner", 0, false, 0, 0},
        {"corridor, looking down", 1, false, 6, 120},
        {"hall", 2, false, 15, 0},
        {"hall, looking up", 2, false, 25, -150},
        {"hall, windowed", 2, true, 40, 0},
        {"hall, plain textures", 2, false, 15, 0, 1280, 720, true},
        {"corridor, looking down, 1920 x 1080", 1, false, 6, 120, 1920, 1080},
        {"hall, 1920 x 1080", 2, false, 15, 0, 1920, 1080},
        {"hall, looking up, plain textures, 1920 x 1080", 2, false, 25, -150, 1920, 1080, true},
    };
    const TView views[] = {
        {1, false, true, false, 42}, {1, true, true, false, 42},  {1, true, false, false, 42},
        {1, false, false, true, 42}, {2, false, true, false, 42}, {2, true, false, false, 42},
        {2, true, true, true, 42},   {3, false, false, false, 42}, {3, false, false, false, 4},
        {3, true, true, false, 80},  {3, false, false, true, 20},
    };
    for (const TScene& scene : scenes) {
        TearDown();
        SetUp();
        WriteMap("Fixture.txt", FixtureMap(scene.Spot));
        HeadlessSetScreenSize(scene.Width, scene.Height);
        HeadlessSetClientSize(scene.Width, scene.Height);
        Start();
        ASSERT_TRUE(frmGL->Timer1.Enabled) << scene.Name;
        HeadlessRun(2);
        if (scene.Windowed) {
            HeadlessKeyDown(VKEY_F10);
            HeadlessSetClientSize(349, 276);  // the designed window's client area
            HeadlessRun(2);
        }
        if (scene.Plain) {
            HeadlessKeyDown('B');
            HeadlessRun(1);
            ASSERT_FALSE(Textured) << scene.Name;
        }
        if (scene.MouseDy) {
            HeadlessMouseMove(scene.Width / 2, scene.Height / 2 + scene.MouseDy);
            HeadlessRun(1);
        }
        if (scene.TurnTicks) {
            HeadlessKeyDown(VKEY_LEFT);
            HeadlessRun(scene.TurnTicks);
            HeadlessKeyUp(VKEY_LEFT);
            HeadlessRun(1);
        }
        for (const TView& v : views) {
            const std::string what = std::string(scene.Name) + ", view " + std::to_string(v.View) +
                                     (v.Mirror ? ", reflective floor" : "") + (v.Fog ? ", fog" : "") +
                                     (v.Map ? ", map" : "") + ", height " + std::to_string(v.TopHeight);
            ViewMode = v.View;
            MirrorFloor = v.Mirror;
            FloorAlpha = v.Mirror ? 0.75 : 1.0;
            FogOn = v.Fog;
            ShowMap = v.Map;
            TopViewHeight = v.TopHeight;
            HeadlessRun(1);  // the view's camera, clearance and distances settle in a tick
            frmGL->FormResize();
            PlaceBotsNearTheEdges();

            float light[4];
            std::copy(LightPosition, LightPosition + 4, light);
            const std::vector<uint8_t> culled = DrawFrame(false);
            std::copy(light, light + 4, LightPosition);
            const std::vector<uint8_t> full = DrawFrame(true);

            ASSERT_EQ(culled.size(), full.size()) << what;
            ASSERT_FALSE(full.empty()) << what;
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < full.size(); ++i)
                if (culled[i] != full[i] && differ++ == 0)
                    first = i;
            int w = 0, h = 0;
            PlatGetClientSize(w, h);
            EXPECT_EQ(differ, 0u) << what << " (" << w << " x " << h << "): first at pixel "
                                  << first / 4 % static_cast<size_t>(w) << ", "
                                  << first / 4 / static_cast<size_t>(w);
            // The frame shows something, not an empty sky.
            EXPECT_GT(std::count_if(full.begin(), full.end(), [](uint8_t b) { return b > 40; }), 1000) << what;
        }
    }
}

}  // namespace
