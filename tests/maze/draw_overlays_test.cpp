// The stars, the overhead map and the compass, checked by feedback in
// overlay units (80 high, centred on the window).
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "app/reset.h"
#include "common/settings.h"
#include "maze/draw_feedback.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/overlays.h"
#include "support/gl_context.h"
#include "walkers/walker.h"

namespace {

struct TPoint {
    double X, Y;
};

// The frame's 3D state, which the overlays must switch off.
void Enter3DState()
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FOG);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_POLYGON_SMOOTH);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60, 1, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 5, 0, 1, 5, 0, 0, 1, 0);
}

class Overlays : public ::testing::Test {
protected:
    int W = 256, H = 256;
    TTestGLContext Ctx{W, H};

    void SetUp() override
    {
        ResetAllGlobals();
        BuildPillarRing();
        WalkerCount = 1;
        Enter3DState();
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    TPoint Flat(const TFbVertex& v) const
    {
        TPoint p;
        ToOverlay(v, W, H, p.X, p.Y);
        return p;
    }
};

void ExpectNear(TPoint got, TPoint want, const std::string& what)
{
    EXPECT_NEAR(got.X, want.X, 2e-3) << what;
    EXPECT_NEAR(got.Y, want.Y, 2e-3) << what;
}

struct TMoveCase {
    double X, Z;
};

const TMoveCase Moves[] = {{0.005, 0}, {0, 0.005}, {-0.005, 0}, {0, -0.005}, {0.003, 0.004}, {-0.004, 0.002}};

// Where a world point lies on a map that puts the player at the centre with
// its travel up: its offset along the travel goes up, the offset toward the
// heading 90 degrees further on (+z when travelling +x) goes right.
TPoint OnMap(const TWalker& p, double x, double z)
{
    const double len = std::hypot(p.Move.X, p.Move.Z);
    const double ux = p.Move.X / len, uz = p.Move.Z / len;
    const double dx = x - p.Pos.X, dz = z - p.Pos.Z;
    return {dx * -uz + dz * ux, dx * ux + dz * uz};
}

TEST_F(Overlays, MapTurnsTravelUpAndShowsOnePointPerBot)
{
    TCell cell{};
    cell.Center = {5.0, 1.0, 3.0};
    cell.Faces[1] = cell.Faces[2] = true;
    Cells.push_back(cell);
    CellCount = 1;
    for (const auto& m : Moves) {
        SCOPED_TRACE(testing::Message() << "move " << m.X << ", " << m.Z);
        TWalker& p = Walkers[0];
        p.Pos = {5.4, 0.68, 2.7};
        p.Move = {m.X, 0, m.Z};
        const double len = std::hypot(m.X, m.Z);
        const double ux = m.X / len, uz = m.Z / len;
        WalkerCount = 3;
        Walkers[1].Pos = {p.Pos.X + 3 * ux, 0.68, p.Pos.Z + 3 * uz};   // 3 ahead
        Walkers[2].Pos = {p.Pos.X - 2 * uz, 0.68, p.Pos.Z + 2 * ux};   // 2 to the right
        auto items = CaptureFeedback(GL_3D_COLOR, DrawOverheadMap);
        // marker, floor square, two wall lines, two bots
        ASSERT_EQ(items.size(), 1u + 2u + 2u + 2u);
        ASSERT_EQ(CountTokens(items, GL_POINT_TOKEN), 2);
        ExpectNear(Flat(items[5].V[0]), {0, 3}, "bot ahead");
        ExpectNear(Flat(items[6].V[0]), {2, 0}, "bot to the right");
        for (int i = 5; i < 7; ++i) {
            EXPECT_FLOAT_EQ(static_cast<float>(items[i].V[0].G), 1.0f);
            EXPECT_FLOAT_EQ(static_cast<float>(items[i].V[0].R), 0.0f);
            EXPECT_FLOAT_EQ(static_cast<float>(items[i].V[0].A), 0.5f);
        }
        // Wall of side 1 (-Z) and of side 2 (+X), as world segments.
        const std::pair<TPoint, TPoint> walls[2] = {{OnMap(p, 4, 2), OnMap(p, 6, 2)}, {OnMap(p, 6, 2), OnMap(p, 6, 4)}};
        for (int w = 0; w < 2; ++w) {
            const auto& line = items[3 + w];
            ASSERT_NE(line.Token, static_cast<GLenum>(GL_POLYGON_TOKEN));
            ExpectNear(Flat(line.V[0]), walls[w].first, "wall start " + std::to_string(w + 1));
            ExpectNear(Flat(line.V[1]), walls[w].second, "wall end " + std::to_string(w + 1));
        }
        // The floor square covers the cell.
        auto floor = MergeTriangles(items, 1, 2);
        ASSERT_EQ(floor.size(), 4u);
        const TPoint corners[4] = {OnMap(p, 4, 4), OnMap(p, 6, 4), OnMap(p, 6, 2), OnMap(p, 4, 2)};
        for (const auto& c : corners) {
            bool found = false;
            for (const auto& v : floor) {
                TPoint f = Flat(v);
                found = found || (std::abs(f.X - c.X) < 2e-3 && std::abs(f.Y - c.Y) < 2e-3);
            }
            EXPECT_TRUE(found) << "floor corner " << c.X << ", " << c.Y;
        }
    }
    float size = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 4.0f);
}

TEST_F(Overlays, MapShowsEveryCellItsWallsAndPillarsInTheirColours)
{
    TCell a{};
    a.Center = {1.0, 1.0, 1.0};
    a.Faces = {{true, false, true, true, true, true}};
    TCell b{};
    b.Center = {3.0, 1.0, 1.0};  // not visible, still on the map
    b.HasPillar = true;
    Cells.push_back(a);
    Cells.push_back(b);
    CellCount = 2;
    Walkers[0].Pos = {1.0, 0.68, 1.0};
    Walkers[0].Move = {0.005, 0, 0};
    auto items = CaptureFeedback(GL_3D_COLOR, DrawOverheadMap);
    // marker; cell a: square, 3 walls; cell b: square, 50 pillar segments
    ASSERT_EQ(items.size(), 1u + 2u + 3u + 2u + 50u);
    EXPECT_EQ(CountTokens(items, GL_POINT_TOKEN), 0);
    for (int i : {1, 2, 6, 7}) {
        ASSERT_EQ(items[i].Token, static_cast<GLenum>(GL_POLYGON_TOKEN));
        EXPECT_FLOAT_EQ(static_cast<float>(items[i].V[0].R), 0.5f);
        EXPECT_FLOAT_EQ(static_cast<float>(items[i].V[0].A), 0.5f);
    }
    // The pillar of b: a closed circle of radius 0.95 around its centre,
    // which lies 2 units ahead of the player, in the walls' colour.
    TPoint first{}, last{};
    for (int i = 8; i < 58; ++i) {
        ASSERT_NE(items[i].Token, static_cast<GLenum>(GL_POLYGON_TOKEN));
        for (const auto& v : items[i].V) {
            TPoint q = Flat(v);
            EXPECT_NEAR(std::hypot(q.X, q.Y - 2.0), 0.95, 2e-3);
            EXPECT_FLOAT_EQ(static_cast<float>(v.R), 1.0f);
            EXPECT_FLOAT_EQ(static_cast<float>(v.A), 0.5f);
        }
        if (i == 8)
            first = Flat(items[i].V[0]);
        last = Flat(items[i].V[1]);
    }
    ExpectNear(first, {0.95, 2.0}, "circle starts at ring point 0");
    ExpectNear(last, first, "circle closes");
}

struct TWindowCase {
    int W, H;
};

TEST_F(Overlays, PlayerMarkerKeepsItsShapeInAWideWindow)
{
    const TWindowCase cases[] = {{256, 256}, {320, 160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << " x " << c.H);
        W = c.W;
        H = c.H;
        HeadlessSetClientSize(W, H);
        Walkers[0].Move = {0, 0, -0.005};
        auto items = CaptureFeedback(GL_3D_COLOR, DrawOverheadMap);
        ASSERT_EQ(items.size(), 1u);  // no cells, no bots: only the marker
        ASSERT_EQ(items[0].V.size(), 3u);
        ExpectNear(Flat(items[0].V[0]), {-2.0 / 3.0, -1}, "left corner");
        ExpectNear(Flat(items[0].V[1]), {2.0 / 3.0, -1}, "right corner");
        ExpectNear(Flat(items[0].V[2]), {0, 1}, "tip");
        EXPECT_FLOAT_EQ(static_cast<float>(items[0].V[0].A), 0.8f);
        // The flat system spans 160 x 80 units in the wide window.
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], c.W);
        EXPECT_EQ(vp[3], c.H);
    }
}

// The screen direction of the player's travel as the top view shows it:
// looking straight down from above the player with -z at the top.
TPoint TopViewDirection(const TWalker& p)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(60, 1, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(p.Pos.X, 42, p.Pos.Z, p.Pos.X, 0, p.Pos.Z, 0, 0, -1);
    double m[16], pr[16], x0, y0, x1, y1, z;
    int vp[4] = {0, 0, 256, 256};
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    gluProject(p.Pos.X, 0, p.Pos.Z, m, pr, vp, &x0, &y0, &z);
    gluProject(p.Pos.X + p.Move.X * 100, 0, p.Pos.Z + p.Move.Z * 100, m, pr, vp, &x1, &y1, &z);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    const double len = std::hypot(x1 - x0, y1 - y0);
    return {(x1 - x0) / len, (y1 - y0) / len};
}

TEST_F(Overlays, CompassPointsAlongTheTravelInTheTopView)
{
    for (const auto& m : Moves) {
        SCOPED_TRACE(testing::Message() << "move " << m.X << ", " << m.Z);
        Walkers[0].Pos = {7.0, 0.68, -3.0};
        Walkers[0].Move = {m.X, 0, m.Z};
        const TPoint d = TopViewDirection(Walkers[0]);
        auto items = CaptureFeedback(GL_3D_COLOR, DrawCompass);
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(items[0].V.size(), 3u);
        // Tip 3 units out, the base corners 1 unit out and 2/3 to either side.
        ExpectNear(Flat(items[0].V[2]), {3 * d.X, 3 * d.Y}, "tip");
        // Seen along the arrow, the first corner is on the left, the second on the right.
        ExpectNear(Flat(items[0].V[0]), {d.X - 2.0 / 3.0 * d.Y, d.Y + 2.0 / 3.0 * d.X}, "first corner");
        ExpectNear(Flat(items[0].V[1]), {d.X + 2.0 / 3.0 * d.Y, d.Y - 2.0 / 3.0 * d.X}, "second corner");
        EXPECT_FLOAT_EQ(static_cast<float>(items[0].V[0].A), 0.8f);
        EXPECT_FLOAT_EQ(static_cast<float>(items[0].V[0].R), 1.0f);
    }
}

TEST_F(Overlays, BothOverlaysLeaveTheFlatState)
{
    for (auto draw : {DrawOverheadMap, DrawCompass}) {
        Enter3DState();
        glPushMatrix();  // the overlays pop what they push and nothing more
        glMatrixMode(GL_MODELVIEW);
        Walkers[0].Move = {0.003, 0, -0.004};
        draw();
        for (GLenum cap : {GL_DEPTH_TEST, GL_FOG, GL_LIGHTING, GL_NORMALIZE, GL_COLOR_MATERIAL, GL_POLYGON_SMOOTH,
                           GL_CULL_FACE})
            EXPECT_FALSE(glIsEnabled(cap)) << "cap " << cap;
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        float mv[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, mv);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(mv[i], (i % 5 == 0) ? 1.0f : 0.0f) << "model-view identity";
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 2);
        glPopMatrix();
    }
}

TEST_F(Overlays, AMinimisedWindowLeavesNoError)
{
    // A client height of zero makes the aspect ratio infinite or undefined.
    for (int w : {100, 0}) {
        HeadlessSetClientSize(w, 0);
        DrawOverheadMap();
        DrawCompass();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "width " << w;
    }
}

TEST_F(Overlays, StarsAreWhitePointsThroughTheCurrentCamera)
{
    for (int i = 0; i < StarCount; ++i)
        Stars[i] = {-5.0 + 0.05 * i, 30.0 + 0.04 * i, 2.0 - 0.01 * i};
    const TWorldOrtho ortho{256, 50.0};
    ortho.Apply();
    glTranslatef(0, -10, 0);
    auto items = CaptureFeedback(GL_3D_COLOR, DrawStars);
    ASSERT_EQ(items.size(), static_cast<size_t>(StarCount));
    for (int i = 0; i < StarCount; ++i) {
        ASSERT_EQ(items[i].Token, static_cast<GLenum>(GL_POINT_TOKEN));
        double x, y, z;
        ortho.ToWorld(items[i].V[0], x, y, z);
        EXPECT_NEAR(x, Stars[i].X, 1e-2);
        EXPECT_NEAR(y, Stars[i].Y - 10, 1e-2);
        EXPECT_NEAR(z, Stars[i].Z, 1e-2);
        EXPECT_EQ(items[i].V[0].R + items[i].V[0].G + items[i].V[0].B + items[i].V[0].A, 4.0);
    }
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_TRUE(glIsEnabled(GL_POINT_SMOOTH));
    float size = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 2.0f);
}

}  // namespace
