// The ball and tube point grids: sizes, poles, the closing seam, ring heights
// and the two coarse shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/reset.h"
#include "walkers/meshes.h"
#include "walkers/walker.h"

namespace {

// Builds ball and tube grids with BuildGrid and compares their points with positions worked out
// from the angles. A grid is indexed as g[i][j], where i climbs from the lowest ring to the
// highest and j goes once round the Y axis. Several tests loop over StartupGrids, while the others
// pick their own band counts, including a negative one. The two coarse-shape tests first reduce
// the grid with DistinctPoints and then look up each expected corner with HasPoint.
constexpr double Tol = 1e-12;
constexpr double Deg = std::numbers::pi / 180.0;

// Name only labels failure messages. With n bands a grid has n + 1 rows, and each row steps round
// in 2n equal sectors.
struct TGridCase {
    const char* Name;
    TShape Shape;
    int n;
    double Radius;
};

// The four grids as start-up builds them.
const TGridCase StartupGrids[] = {
    {"BallGrid", TShape::Ball, 5, 17.0 / 208.0},
    {"TubeGrid", TShape::Tube, 5, 17.0 / 104.0},
    {"BallGridCoarse", TShape::Ball, 2, 17.0 / 208.0},
    {"TubeGridCoarse", TShape::Tube, 2, 17.0 / 104.0},
};

class MeshGrid : public ::testing::Test {
protected:
    void SetUp() override { ResetAllGlobals(); }
};

TEST_F(MeshGrid, HasNPlusOneRowsOf2NPlusOnePoints)
{
    for (const auto& c : StartupGrids) {
        TGrid g;
        BuildGrid(g, c.Shape, c.n, c.Radius);
        // ASSERT leaves the test at the first wrong row count, while the row sizes below use
        // EXPECT, so one bad row does not hide the others.
        ASSERT_EQ(g.size(), static_cast<size_t>(c.n + 1)) << c.Name;
        for (const auto& row : g)
            EXPECT_EQ(row.size(), static_cast<size_t>(2 * c.n + 1)) << c.Name;
    }
    // A grid built again with fewer bands is resized, not left with old rows.
    TGrid g;
    BuildGrid(g, TShape::Ball, 5, BodyUnit);
    BuildGrid(g, TShape::Ball, 2, BodyUnit);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[2].size(), 5u);
}

TEST_F(MeshGrid, NegativeBandCountGivesEmptyGrid)
{
    TGrid g;
    BuildGrid(g, TShape::Ball, 5, BodyUnit);
    // The grid already holds six rows here, so an empty result shows that a negative count clears
    // old contents rather than returning early.
    BuildGrid(g, TShape::Tube, -3, BodyUnit);
    EXPECT_TRUE(g.empty());
}

TEST_F(MeshGrid, BallPolesCollapseToOnePoint)
{
    for (const auto& c : StartupGrids) {
        if (c.Shape != TShape::Ball)
            continue;
        TGrid g;
        BuildGrid(g, c.Shape, c.n, c.Radius);
        // Row 0 is the pole at -Y. The cosine of a rounded 90 degrees is tiny but not zero, so X
        // and Z need a tolerance.
        for (const TVec3& p : g.front()) {
            EXPECT_NEAR(p.X, 0.0, Tol) << c.Name;
            EXPECT_NEAR(p.Y, -c.Radius, Tol) << c.Name;
            EXPECT_NEAR(p.Z, 0.0, Tol) << c.Name;
        }
        for (const TVec3& p : g.back()) {
            EXPECT_NEAR(p.X, 0.0, Tol) << c.Name;
            EXPECT_NEAR(p.Y, c.Radius, Tol) << c.Name;
            EXPECT_NEAR(p.Z, 0.0, Tol) << c.Name;
        }
    }
}

TEST_F(MeshGrid, LastPointOfEveryRowClosesOntoTheFirst)
{
    for (const auto& c : StartupGrids) {
        TGrid g;
        BuildGrid(g, c.Shape, c.n, c.Radius);
        // The last point sits at longitude 360, whose computed sine is not exactly 0, so the seam
        // is compared within Tol and not for equality.
        for (size_t i = 0; i < g.size(); ++i) {
            const TVec3& a = g[i].front();
            const TVec3& b = g[i].back();
            EXPECT_NEAR(a.X, b.X, Tol) << c.Name << " row " << i;
            EXPECT_NEAR(a.Y, b.Y, Tol) << c.Name << " row " << i;
            EXPECT_NEAR(a.Z, b.Z, Tol) << c.Name << " row " << i;
        }
    }
}

TEST_F(MeshGrid, BallPointsLieOnTheSphereAtTheirLatitudeAndLongitude)
{
    for (const auto& c : StartupGrids) {
        if (c.Shape != TShape::Ball)
            continue;
        TGrid g;
        BuildGrid(g, c.Shape, c.n, c.Radius);
        for (int i = 0; i <= c.n; ++i)
            for (int j = 0; j <= 2 * c.n; ++j) {
                // Latitude from -90 up, longitude 0 on +z and 90 on +x.
                const double lat = (-90.0 + i * 180.0 / c.n) * Deg;
                // For n = 5 the step is 36 degrees, so j = 10 reaches 360; for n = 2 it is 90
                // degrees.
                const double lon = j * 360.0 / (2 * c.n) * Deg;
                const TVec3& p = g[i][j];
                EXPECT_NEAR(p.X, c.Radius * std::cos(lat) * std::sin(lon), 1e-12) << c.Name;
                EXPECT_NEAR(p.Y, c.Radius * std::sin(lat), 1e-12) << c.Name;
                EXPECT_NEAR(p.Z, c.Radius * std::cos(lat) * std::cos(lon), 1e-12) << c.Name;
            }
    }
}

TEST_F(MeshGrid, TubeRingsHangFromTheTopAtTheirHeights)
{
    struct TRings {
        int n;
        std::vector<double> YOverR;
    };
    // The heights follow sin(latitude) - 1 at the ball's latitudes. For n = 5, row 1 is at -54
    // degrees: -0.809017 - 1 = -1.809017.
    const TRings cases[] = {
        {5, {-2.0, -1.809017, -1.309017, -0.690983, -0.190983, 0.0}},
        {2, {-2.0, -1.0, 0.0}},
    };
    const double r = 17.0 / 104.0;
    for (const auto& c : cases) {
        TGrid g;
        BuildGrid(g, TShape::Tube, c.n, r);
        // The loop below indexes both g and YOverR by row, so a size mismatch has to stop the test
        // here.
        ASSERT_EQ(g.size(), c.YOverR.size());
        for (int i = 0; i <= c.n; ++i)
            for (int j = 0; j <= 2 * c.n; ++j) {
                const TVec3& p = g[i][j];
                // The table is rounded to six decimals, which is why this tolerance is much wider
                // than the ones for X and Z.
                EXPECT_NEAR(p.Y / r, c.YOverR[i], 1e-6) << "n " << c.n << " row " << i;
                EXPECT_NEAR(std::hypot(p.X, p.Z), r, 1e-12);
                // Same longitudes as the ball: 0 on +z, 90 on +x.
                const double lon = j * 180.0 / c.n * Deg;
                EXPECT_NEAR(p.X, r * std::sin(lon), 1e-12);
                EXPECT_NEAR(p.Z, r * std::cos(lon), 1e-12);
            }
        // The tube is 17/52 long, from -17/52 up to 0.
        EXPECT_NEAR(g.front()[0].Y, -17.0 / 52.0, 1e-15);
        EXPECT_NEAR(g.back()[0].Y, 0.0, 1e-15);
    }
}

// Distinct points of a grid, merged up to rounding.
std::vector<TVec3> DistinctPoints(const TGrid& g)
{
    // Each point is compared with those already kept, so the first of a group of coinciding points
    // stays. The cost is quadratic, which is fine for the 15 points of a coarse grid.
    std::vector<TVec3> out;
    for (const auto& row : g)
        for (const TVec3& p : row) {
            bool seen = false;
            for (const TVec3& q : out)
                seen = seen || (std::fabs(p.X - q.X) < 1e-12 && std::fabs(p.Y - q.Y) < 1e-12 &&
                                std::fabs(p.Z - q.Z) < 1e-12);
            if (!seen)
                out.push_back(p);
        }
    return out;
}

bool HasPoint(const std::vector<TVec3>& ps, double x, double y, double z)
{
    // The tolerance applies to each coordinate separately, as in DistinctPoints.
    for (const TVec3& p : ps)
        if (std::fabs(p.X - x) < 1e-12 && std::fabs(p.Y - y) < 1e-12 && std::fabs(p.Z - z) < 1e-12)
            return true;
    return false;
}

TEST_F(MeshGrid, CoarseBallIsAnOctahedron)
{
    const double r = BodyUnit;
    TGrid g;
    BuildGrid(g, TShape::Ball, 2, r);
    const auto ps = DistinctPoints(g);
    // Of the 15 points, each pole row merges into one and the equator's five into four: 1 + 4 + 1
    // = 6. With the count fixed, finding the six corners below also rules out any other point.
    EXPECT_EQ(ps.size(), 6u);
    EXPECT_TRUE(HasPoint(ps, 0, -r, 0));
    EXPECT_TRUE(HasPoint(ps, 0, r, 0));
    EXPECT_TRUE(HasPoint(ps, r, 0, 0));
    EXPECT_TRUE(HasPoint(ps, -r, 0, 0));
    EXPECT_TRUE(HasPoint(ps, 0, 0, r));
    EXPECT_TRUE(HasPoint(ps, 0, 0, -r));
}

TEST_F(MeshGrid, CoarseTubeIsASquarePrismWithCornersOnTheAxes)
{
    const double r = 17.0 / 104.0;
    TGrid g;
    BuildGrid(g, TShape::Tube, 2, r);
    const auto ps = DistinctPoints(g);
    // Three rings of five points lose one each at the seam, leaving 3 * 4 = 12.
    EXPECT_EQ(ps.size(), 12u);
    for (double y : {-2 * r, -r, 0.0}) {
        EXPECT_TRUE(HasPoint(ps, 0, y, r)) << y;
        EXPECT_TRUE(HasPoint(ps, r, y, 0)) << y;
        EXPECT_TRUE(HasPoint(ps, 0, y, -r)) << y;
        EXPECT_TRUE(HasPoint(ps, -r, y, 0)) << y;
    }
}

}  // namespace
