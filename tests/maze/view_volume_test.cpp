// The view volume that drawing uses to skip geometry: which boxes count as
// wholly outside, the bounds of the volume within a layer, and the row index
// that turns those bounds into the cells and blocks to visit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/reset.h"
#include "maze/draw_index.h"
#include "maze/maze.h"
#include "maze/view_volume.h"
#include "support/maps.h"

namespace {

// Column-major product a x b.
void Multiply(const double a[16], const double b[16], double out[16])
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

// The program's projection: 60 degrees vertically, near 0.1, far 100.
void Perspective(double aspect, double m[16])
{
    const double f = 1.0 / std::tan(30.0 * std::numbers::pi / 180.0);
    const double n = 0.1, far = 100.0;
    for (int i = 0; i < 16; ++i)
        m[i] = 0;
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far + n) / (n - far);
    m[11] = -1;
    m[14] = 2 * far * n / (n - far);
}

// An eye at (0, h, 0) looking straight down with -z at the top of the screen.
void LookDown(double h, double m[16])
{
    const double v[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -h, 1};
    for (int i = 0; i < 16; ++i)
        m[i] = v[i];
}

bool Inside(const TViewVolume& vol, double x, double y, double z)
{
    for (const auto& p : vol.Planes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0)
            return false;
    return true;
}

TEST(ViewVolume, BoxesWhollyOutsideAndNotOutside)
{
    // Eye at the origin looking along -z, 1280 x 720: at z = -10 the view is
    // 10 tan 30 x 16/9 = 10.26 wide to each side and a pixel is 0.016.
    double vm[16];
    Perspective(1280.0 / 720.0, vm);
    TViewVolume vol;
    ASSERT_TRUE(MakeViewVolume(vm, 1280, 720, vol));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* What;
        TBox Box;
        bool Outside;
    };
    const TCase cases[] = {
        {"ahead", {{-0.5, -0.5, -10.5}, {0.5, 0.5, -9.5}}, false},
        {"behind the eye", {{-0.5, -0.5, 4.5}, {0.5, 0.5, 5.5}}, true},
        {"around the eye", {{-1, -1, -1}, {1, 1, 1}}, false},
        {"between the eye and the near plane", {{-0.01, -0.01, -0.05}, {0.01, 0.01, -0.02}}, true},
        {"beyond the far plane", {{-1, -1, -151}, {1, 1, -150}}, true},
        {"across the far plane", {{-1, -1, -100.5}, {1, 1, -99.5}}, false},
        {"right of the view", {{10.5, -0.5, -10.01}, {11, 0.5, -9.99}}, true},
        {"over the right edge", {{10.2, -0.5, -10.01}, {11, 0.5, -9.99}}, false},
        {"a pixel right of the edge", {{10.277, -0.5, -10.001}, {11, 0.5, -9.999}}, false},
        {"above the view", {{-0.5, 6.5, -10.5}, {0.5, 7, -9.5}}, true},
        {"a flat square below the view", {{-1, -7, -11}, {1, -7, -9}}, true},
        {"not a number", {{nan, -7, -11}, {1, -7, -9}}, false},
        {"inside out", {{1, 1, -9}, {-1, -1, -11}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoxOutside(vol, c.Box), c.Outside) << c.What;
}

// The model-view of gluLookAt from Eye toward Center with y up, optionally
// followed by a mirror in the floor plane (y to -y).
void LookAt(const double Eye[3], const double Center[3], bool Mirror, double m[16])
{
    double f[3], len = 0;
    for (int i = 0; i < 3; ++i) {
        f[i] = Center[i] - Eye[i];
        len += f[i] * f[i];
    }
    for (double& v : f)
        v /= std::sqrt(len);
    // s = f x up, u = s x f
    double s[3] = {-f[2], 0, f[0]};
    const double sl = std::hypot(s[0], s[2]);
    s[0] /= sl;
    s[2] /= sl;
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    const double rows[3][3] = {{s[0], s[1], s[2]}, {u[0], u[1], u[2]}, {-f[0], -f[1], -f[2]}};
    for (int i = 0; i < 16; ++i)
        m[i] = 0;
    for (int r = 0; r < 3; ++r) {
        double t = 0;
        for (int c = 0; c < 3; ++c) {
            m[c * 4 + r] = rows[r][c] * (c == 1 && Mirror ? -1.0 : 1.0);
            t -= rows[r][c] * Eye[c];
        }
        m[12 + r] = t;
    }
    m[15] = 1;
}

TEST(FaceCull, LeavesOutOnlyFacesSurelyTurnedTheDroppedWay)
{
    double proj[16];
    Perspective(16.0 / 9.0, proj);
    // A floor square's plane y = 0 turns counter-clockwise about +y; a wall at
    // z = 4 about +z.
    const double up[3] = {0, 1, 0}, floorPoint[3] = {3, 0, 5};
    const double ahead[3] = {0, 0, 1}, wallPoint[3] = {3, 0, 4};
    // A ceiling at y = 2 turns counter-clockwise seen from below.
    const double down[3] = {0, -1, 0}, ceilingPoint[3] = {3, 2, 5};
    struct TCase {
        const char* What;
        double Eye[3];
        bool Mirror, Front, Back;
        const double *Normal, *Point;
        bool Culled;
    };
    const TCase cases[] = {
        {"a floor seen from above, back faces dropped", {3, 1, 3}, false, false, true, up, floorPoint, false},
        {"a floor seen from below, back faces dropped", {3, -1, 3}, false, false, true, up, floorPoint, true},
        {"a floor seen from above, front faces dropped", {3, 1, 3}, false, true, false, up, floorPoint, true},
        {"the mirrored floor seen from above, front faces dropped", {3, 1, 3}, true, true, false, up, floorPoint,
         true},
        {"a mirrored ceiling seen from above, front faces dropped", {3, 1, 3}, true, true, false, down,
         ceilingPoint, false},
        {"a ceiling seen from below, back faces dropped", {3, 1, 3}, false, false, true, down, ceilingPoint,
         false},
        {"a wall seen from its cell, back faces dropped", {3, 1, 6}, false, false, true, ahead, wallPoint, false},
        {"a wall seen from behind, back faces dropped", {3, 1, 2}, false, false, true, ahead, wallPoint, true},
        {"a mirrored wall seen from its cell, front faces dropped", {3, 1, 6}, true, true, false, ahead, wallPoint,
         false},
        {"a mirrored wall seen from behind, front faces dropped", {3, 1, 2}, true, true, false, ahead, wallPoint,
         true},
        {"a wall from behind within a hair of its plane", {3, 1, 3.97}, false, false, true, ahead, wallPoint,
         false},
        {"a wall from behind just past the margin", {3, 1, 3.9}, false, false, true, ahead, wallPoint, true},
        {"both turns dropped", {3, 1, 6}, false, true, true, ahead, wallPoint, true},
    };
    for (const auto& c : cases) {
        // Look at a point beside the eye so that the view is never straight down.
        const double center[3] = {c.Eye[0] + 1, c.Eye[1] - 0.5, c.Eye[2] + 0.5};
        double mv[16];
        LookAt(c.Eye, center, c.Mirror, mv);
        TFaceCull cull;
        ASSERT_TRUE(MakeFaceCull(proj, mv, true, c.Front, c.Back, cull)) << c.What;
        // In mirrored coordinates the eye is where the mirror puts it.
        EXPECT_NEAR(cull.Eye[1], c.Mirror ? -c.Eye[1] : c.Eye[1], 1e-9) << c.What;
        EXPECT_EQ(FaceCulled(cull, c.Normal, c.Point), c.Culled) << c.What;
    }
}

TEST(FaceCull, LeavesOutNothingUnlessCullingIsOnInAPerspectiveOfARigidView)
{
    double proj[16];
    Perspective(1.0, proj);
    const double eye[3] = {0, 1, 0}, center[3] = {1, 0.5, 1};
    double mv[16];
    LookAt(eye, center, false, mv);
    TFaceCull cull;
    EXPECT_TRUE(MakeFaceCull(proj, mv, true, false, true, cull));
    EXPECT_FALSE(MakeFaceCull(proj, mv, false, false, true, cull)) << "culling off";
    EXPECT_FALSE(MakeFaceCull(proj, mv, true, false, false, cull)) << "no turn dropped";
    const double below[3] = {0, -1, 0}, floorPoint[3] = {0, 0, 0};
    EXPECT_FALSE(FaceCulled(cull, below, floorPoint)) << "an inactive test leaves out nothing";

    double ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(MakeFaceCull(ortho, mv, true, false, true, cull)) << "parallel projection";
    double shifted[16];
    Perspective(1.0, shifted);
    shifted[12] = 0.5;
    EXPECT_FALSE(MakeFaceCull(shifted, mv, true, false, true, cull)) << "projection not from the eye";
    double flipped[16];
    Perspective(1.0, flipped);
    flipped[0] = -flipped[0];
    EXPECT_FALSE(MakeFaceCull(flipped, mv, true, false, true, cull)) << "projection that turns polygons over";
    double scaled[16];
    LookAt(eye, center, false, scaled);
    for (int i = 0; i < 3; ++i)
        scaled[i] *= 2;
    EXPECT_FALSE(MakeFaceCull(proj, scaled, true, false, true, cull)) << "a scaling model-view";
    double nanView[16];
    LookAt(eye, center, false, nanView);
    nanView[13] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(MakeFaceCull(proj, nanView, true, false, true, cull)) << "not a number";
}

TEST(ViewVolume, RefusesMatricesThatAreNoView)
{
    double zero[16] = {};
    double good[16];
    Perspective(1.0, good);
    double inf[16];
    Perspective(std::numeric_limits<double>::infinity(), inf);  // a window of height 0
    TViewVolume vol;
    EXPECT_FALSE(MakeViewVolume(zero, 100, 100, vol));
    EXPECT_FALSE(MakeViewVolume(inf, 100, 0, vol));
    EXPECT_FALSE(MakeViewVolume(good, 0, 100, vol));
    EXPECT_TRUE(MakeViewVolume(good, 100, 100, vol));
}

TEST(ViewVolume, LayerBoundsHoldEveryPointOfTheVolumeInTheLayer)
{
    // The top view at several heights and aspects, turned about y: every point
    // of the volume between y = 0 and 2 lies in the bounds, and the bounds are
    // no larger than that part of the volume.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (double h : {4.0, 42.0, 80.0})
        for (double aspect : {16.0 / 9.0, 0.8})
            for (double turn : {0.0, 0.6}) {
                const std::string what = "height " + std::to_string(h) + " aspect " + std::to_string(aspect) +
                                         " turn " + std::to_string(turn);
                double p[16], v[16], r[16], vr[16], pm[16];
                Perspective(aspect, p);
                LookDown(h, v);
                const double c = std::cos(turn), s = std::sin(turn);
                const double rot[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
                for (int i = 0; i < 16; ++i)
                    r[i] = rot[i];
                Multiply(v, r, vr);
                Multiply(p, vr, pm);
                TViewVolume vol;
                ASSERT_TRUE(MakeViewVolume(pm, 1280, 720, vol)) << what;
                TBox b;
                ASSERT_TRUE(SlabBounds(vol, 1, 0.0, 2.0, b)) << what;
                const double reach = h * 2.5 + 5;
                double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
                for (int i = 0; i < 200000; ++i) {
                    const double x = (u(gen) * 2 - 1) * reach, y = u(gen) * 2, z = (u(gen) * 2 - 1) * reach;
                    if (!Inside(vol, x, y, z))
                        continue;
                    EXPECT_TRUE(x >= b.Min[0] - 1e-9 && x <= b.Max[0] + 1e-9 && z >= b.Min[1] - 1e-9 &&
                                z <= b.Max[1] + 1e-9)
                        << what << " at " << x << ", " << y << ", " << z;
                    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
                    lo[1] = std::min(lo[1], z), hi[1] = std::max(hi[1], z);
                }
                const double slack = 0.05 * h + 0.5;
                EXPECT_LT(lo[0] - b.Min[0], slack) << what;
                EXPECT_LT(b.Max[0] - hi[0], slack) << what;
                EXPECT_LT(lo[1] - b.Min[1], slack) << what;
                EXPECT_LT(b.Max[1] - hi[1], slack) << what;
            }
    // A layer the volume does not reach has no bounds.
    double p[16], v[16], pm[16];
    Perspective(1.0, p);
    LookDown(42.0, v);
    Multiply(p, v, pm);
    TViewVolume vol;
    ASSERT_TRUE(MakeViewVolume(pm, 100, 100, vol));
    TBox b;
    EXPECT_FALSE(SlabBounds(vol, 1, 50.0, 60.0, b));
}

class DrawIndexTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAllGlobals(); }
    void TearDown() override { ResetAllGlobals(); }
};

TEST_F(DrawIndexTest, VisitsExactlyTheCellsAndBlocksOfAWindowInNumberOrder)
{
    // Ragged rows: long and short lines, empty lines, a row of blocks only.
    const std::vector<std::string> lines = {
        "#####",
        "# @  #  o ^^",
        "",
        "  #",
        "##########",
        "",
        "",
        "#   0    #           #",
        " ",
    };
    BuildMapFromLines(lines);
    ASSERT_TRUE(DrawIndexCurrent());
    auto rowCol = [](const TVec3& c) { return std::pair<int, int>((c.Z + 1) / 2, (c.X + 1) / 2); };
    for (int r0 = -1; r0 <= 9; ++r0)
        for (int r1 = r0; r1 <= 9; ++r1)
            for (int c0 = -1; c0 <= 23; c0 += 3)
                for (int c1 = c0; c1 <= 24; c1 += 2) {
                    // The window of the world rectangle of these rows and columns.
                    const TMapWindow w = MapWindowFor(2.0 * c0 - 1, 2.0 * c1 - 1, 2.0 * r0 - 1, 2.0 * r1 - 1);
                    std::vector<int> got, want;
                    ForEachCellIn(w, [&](int n) { got.push_back(n); });
                    for (int n = 1; n <= CellCount; ++n) {
                        auto [r, c] = rowCol(Cells[n].Center);
                        if (r >= w.Row0 && r <= w.Row1 && c >= w.Col0 && c <= w.Col1)
                            want.push_back(n);
                    }
                    ASSERT_EQ(got, want) << "rows " << r0 << ".." << r1 << ", columns " << c0 << ".." << c1;
                    got.clear();
                    want.clear();
                    ForEachBlockIn(w, [&](int m) { got.push_back(m); });
                    for (int m = 1; m <= BlockCount; ++m) {
                        auto [r, c] = rowCol(Blocks[m].Center);
                        if (r >= w.Row0 && r <= w.Row1 && c >= w.Col0 && c <= w.Col1)
                            want.push_back(m);
                    }
                    ASSERT_EQ(got, want) << "blocks, rows " << r0 << ".." << r1 << ", columns " << c0 << ".." << c1;
                    // The window holds at least the positions asked for.
                    EXPECT_TRUE(w.Row0 <= std::max(r0, 0) && w.Col0 <= std::max(c0, 0));
                    EXPECT_TRUE(w.Row1 >= std::min(r1, 8) && w.Col1 >= c1);
                }
}

TEST_F(DrawIndexTest, AMazeNotInReadingOrderOrChangedSinceGetsNoIndex)
{
    BuildMapFromLines({"# @ #", "#   #"});
    ASSERT_TRUE(DrawIndexCurrent());
    // Another maze built without a new index.
    SetMapLines({"#  @  #"});
    BuildMaze();
    EXPECT_FALSE(DrawIndexCurrent());
    // Cells out of reading order.
    std::swap(Cells[1].Center, Cells[2].Center);
    BuildDrawIndex();
    EXPECT_FALSE(DrawIndexCurrent());
}

}  // namespace
