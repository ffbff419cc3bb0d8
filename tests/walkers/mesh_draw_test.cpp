// Drawing of the grids, seen through GL feedback: one quad per grid cell with
// the cell's corners, outward front faces and the third corner as normal.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <numbers>

#include "app/reset.h"
#include "support/gl_context.h"
#include "walkers/figure_feedback.h"
#include "walkers/meshes.h"
#include "walkers/walker.h"

namespace {

constexpr double Deg = std::numbers::pi / 180.0;
constexpr double BallR = 17.0 / 208.0;
constexpr double TubeR = 17.0 / 104.0;
// Window coordinates come back as floats on a 256-pixel viewport.
constexpr double PosTol = 2e-5;

struct TDrawCase {
    const char* Name;
    bool Ball;
    bool FullDetail;
    int n;
    double Radius;
};

const TDrawCase DrawCases[] = {
    {"fine ball", true, true, 5, BallR},
    {"coarse ball", true, false, 2, BallR},
    {"fine tube", false, true, 5, TubeR},
    {"coarse tube", false, false, 2, TubeR},
};

// Grid point (i, j) from its angles, as the shapes are defined.
TVec3 ShapePoint(const TDrawCase& c, int i, int j)
{
    const double lat = (-90.0 + i * 180.0 / c.n) * Deg;
    const double lon = j * 180.0 / c.n * Deg;
    const double r = c.Radius;
    if (c.Ball)
        return {r * std::cos(lat) * std::sin(lon), r * std::sin(lat), r * std::cos(lat) * std::cos(lon)};
    return {r * std::sin(lon), r * (std::sin(lat) - 1.0), r * std::cos(lon)};
}

bool Near(const TVec3& a, const TVec3& b)
{
    return std::fabs(a.X - b.X) < PosTol && std::fabs(a.Y - b.Y) < PosTol && std::fabs(a.Z - b.Z) < PosTol;
}

class MeshDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAllGlobals();
        BuildGrid(BallGrid, TShape::Ball, 5, BallR);
        BuildGrid(TubeGrid, TShape::Tube, 5, TubeR);
        BuildGrid(BallGridCoarse, TShape::Ball, 2, BallR);
        BuildGrid(TubeGridCoarse, TShape::Tube, 2, TubeR);
    }

    static void Draw(const TDrawCase& c)
    {
        if (c.Ball)
            DrawBall(c.FullDetail);
        else
            DrawTube(c.FullDetail);
    }

    // Boxes holding the ball (centred) and the tube (hanging below 0).
    static TVec3 BoxCentre(const TDrawCase& c) { return {0, c.Ball ? 0.0 : -c.Radius, 0}; }

    TTestGLContext Ctx{256, 256};
};

TEST_F(MeshDraw, OneQuadPerGridCellWithThatCellsCorners)
{
    for (const auto& c : DrawCases) {
        const auto tris = CaptureTriangles([&] { Draw(c); }, BoxCentre(c), 1.5 * c.Radius);
        // 2n bands of 2n cells; a fine mesh is 50 quads, a coarse one 8.
        const int quads = c.n * 2 * c.n;
        ASSERT_EQ(tris.size(), static_cast<size_t>(2 * quads)) << c.Name;
        for (int q = 0; q < quads; ++q) {
            const int i = 1 + q / (2 * c.n);
            const int j = 1 + q % (2 * c.n);
            const TVec3 corners[4] = {ShapePoint(c, i - 1, j - 1), ShapePoint(c, i - 1, j),
                                      ShapePoint(c, i, j), ShapePoint(c, i, j - 1)};
            bool used[4] = {false, false, false, false};
            for (int t = 2 * q; t < 2 * q + 2; ++t)
                for (const TVec3& v : tris[t].V) {
                    bool found = false;
                    for (int k = 0; k < 4; ++k)
                        if (Near(v, corners[k])) {
                            found = true;
                            used[k] = true;
                        }
                    EXPECT_TRUE(found) << c.Name << " quad " << q << " vertex " << v.X << " " << v.Y
                                       << " " << v.Z;
                }
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(used[k]) << c.Name << " quad " << q << " corner " << k;
        }
    }
}

// Projected area of triangles, summed.
double ProjectedArea(const std::vector<TFbTriangle>& T)
{
    double a = 0;
    for (const auto& t : T) {
        const TVec3* v = t.V;
        a += std::fabs((v[1].X - v[0].X) * (v[2].Y - v[0].Y) - (v[2].X - v[0].X) * (v[1].Y - v[0].Y)) / 2;
    }
    return a;
}

TEST_F(MeshDraw, OutsideFacesAreFrontFaces)
{
    // Looking down -z with back faces culled, only the half of the surface
    // that faces the viewer (z >= 0) may remain, and all of it remains: it
    // covers half the area that the front and back layers cover together.
    for (const auto& c : DrawCases) {
        const auto all = CaptureTriangles([&] { Draw(c); }, BoxCentre(c), 1.5 * c.Radius);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        const auto front = CaptureTriangles([&] { Draw(c); }, BoxCentre(c), 1.5 * c.Radius);
        glDisable(GL_CULL_FACE);
        ASSERT_FALSE(front.empty()) << c.Name;
        for (size_t t = 0; t < front.size(); ++t)
            EXPECT_GE(Centroid(front, t, 1).Z, -PosTol) << c.Name << " triangle " << t;
        EXPECT_NEAR(ProjectedArea(front), ProjectedArea(all) / 2, 1e-3 * ProjectedArea(all)) << c.Name;
    }
}

// Light 0 white and purely diffuse on a white material: a quad's brightness
// is then the cosine between the light and its normal.
void UseWhiteDiffuseLight()
{
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHT0);
    const float zero[4] = {0, 0, 0, 1};
    const float one[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, one);
    glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
}

// Brightness of a quad under a white directional light along L equals the
// cosine between L and the quad's normal: the grid's upper corner of greater
// longitude, read as a direction from the origin.
TEST_F(MeshDraw, QuadNormalIsItsUpperCornerOfGreaterLongitude)
{
    UseWhiteDiffuseLight();

    // An oblique light, so that latitude and longitude of the normal both count.
    const double L[3] = {0.48, -0.6, 0.64};
    for (const auto& c : DrawCases) {
        auto draw = [&] {
            const float pos[4] = {static_cast<float>(L[0]), static_cast<float>(L[1]),
                                  static_cast<float>(L[2]), 0};
            glLightfv(GL_LIGHT0, GL_POSITION, pos);  // identity model-view here
            Draw(c);
        };
        const auto tris = CaptureTriangles(draw, BoxCentre(c), 1.5 * c.Radius);
        const int quads = c.n * 2 * c.n;
        ASSERT_EQ(tris.size(), static_cast<size_t>(2 * quads)) << c.Name;
        for (int q = 0; q < quads; ++q) {
            const int i = 1 + q / (2 * c.n);
            const int j = 1 + q % (2 * c.n);
            const TVec3 p = ShapePoint(c, i, j);
            const double len = std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z);
            const double expected = std::max(0.0, (p.X * L[0] + p.Y * L[1] + p.Z * L[2]) / len);
            for (int t = 2 * q; t < 2 * q + 2; ++t)
                for (const TColor4& col : tris[t].Color)
                    EXPECT_NEAR(col.r, expected, 2e-3) << c.Name << " quad " << q;
        }
    }
}

TEST_F(MeshDraw, TubeNormalsTiltDownwardsByRow)
{
    // Under a light from straight below, a tube quad's brightness is the sine
    // of its normal's downward tilt.
    UseWhiteDiffuseLight();
    struct TTilt {
        bool FullDetail;
        std::vector<double> Degrees;  // rows 1..n
    };
    const TTilt cases[] = {{true, {61.1, 52.6, 34.6, 10.8, 0.0}}, {false, {45.0, 0.0}}};
    for (const auto& c : cases) {
        auto draw = [&] {
            const float below[4] = {0, -1, 0, 0};
            glLightfv(GL_LIGHT0, GL_POSITION, below);
            DrawTube(c.FullDetail);
        };
        const auto tris = CaptureTriangles(draw, {0, -TubeR, 0}, 1.5 * TubeR);
        const int n = static_cast<int>(c.Degrees.size());
        ASSERT_EQ(tris.size(), static_cast<size_t>(2 * n * 2 * n));
        for (size_t t = 0; t < tris.size(); ++t) {
            const int row = 1 + static_cast<int>(t / 2) / (2 * n);
            EXPECT_NEAR(tris[t].Color[0].r, std::sin(c.Degrees[row - 1] * Deg), 2e-3)
                << "row " << row;
        }
    }
}

TEST_F(MeshDraw, UnbuiltGridDrawsNothing)
{
    ResetAllGlobals();
    const auto tris = CaptureTriangles([] {
        DrawBall(true);
        DrawTube(false);
    }, {0, 0, 0}, 1.0);
    EXPECT_TRUE(tris.empty());
}

}  // namespace
