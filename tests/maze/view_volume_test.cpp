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
