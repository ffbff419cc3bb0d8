// Drawing of a walker: its pieces and their counts per view, the pose of
// hands and feet, the turn to the facing, and the player's light shift.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/reset.h"
#include "common/settings.h"
#include "maze/maze_draw.h"
#include "support/gl_context.h"
#include "walkers/figure_feedback.h"
#include "walkers/meshes.h"
#include "walkers/walker.h"
#include "walkers/walker_draw.h"

namespace {

constexpr double u = BodyUnit;
constexpr double Deg = std::numbers::pi / 180.0;
constexpr double PosTol = 5e-5;
const TVec3 FigurePos{3.0, 0.68, -5.0};

class FigureDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAllGlobals();
        BuildGrid(BallGrid, TShape::Ball, 5, BodyUnit);
        BuildGrid(TubeGrid, TShape::Tube, 5, 17.0 / 104.0);
        BuildGrid(BallGridCoarse, TShape::Ball, 2, BodyUnit);
        BuildGrid(TubeGridCoarse, TShape::Tube, 2, 17.0 / 104.0);
        WalkerCount = 2;
        ViewMode = 2;
        // Distinct, exactly representable colours: the player's and a bot's.
        const TColor4 player[4] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
        const TColor4 bot[4] = {
            {0.25, 0.5, 0.75, 1}, {0.75, 0.25, 0.5, 1}, {0.5, 0.75, 0.25, 1}, {1, 0.5, 0, 1}};
        for (int w = 0; w < 2; ++w) {
            TWalker& W = Walkers[w];
            W.Pos = FigurePos;
            W.Face = {0.005, 0.0};
            for (int k = 1; k <= 4; ++k)
                W.PartColor[k] = w == 0 ? player[k - 1] : bot[k - 1];
        }
    }

    // The walker's triangles, lighting off so that each carries its piece's colour.
    std::vector<TFbTriangle> Capture(int w, bool FullDetail)
    {
        return CaptureTriangles([&] { DrawWalker(w, FullDetail); },
                                {FigurePos.X, FigurePos.Y - 0.3, FigurePos.Z}, 0.6);
    }

    // Colour index 1..4 of walker w that triangle t carries, 0 for none.
    static int PartOf(int w, const TFbTriangle& t)
    {
        for (int k = 1; k <= 4; ++k) {
            const TColor4& c = Walkers[w].PartColor[k];
            if (std::fabs(t.Color[0].r - c.r) < 1e-3 && std::fabs(t.Color[0].g - c.g) < 1e-3 &&
                std::fabs(t.Color[0].b - c.b) < 1e-3)
                return k;
        }
        return 0;
    }

    struct TRun {
        size_t First, Count;
    };

    // Runs of consecutive triangles in colour k: with k = 4 these are the
    // right hand, the left hand, the right foot and the left foot.
    static std::vector<TRun> RunsOf(int w, const std::vector<TFbTriangle>& T, int k)
    {
        std::vector<TRun> runs;
        for (size_t t = 0; t < T.size(); ++t) {
            if (PartOf(w, T[t]) != k)
                continue;
            if (!runs.empty() && runs.back().First + runs.back().Count == t)
                ++runs.back().Count;
            else
                runs.push_back({t, 1});
        }
        return runs;
    }

    static TVec3 RunCentre(const std::vector<TFbTriangle>& T, const TRun& r)
    {
        return Centroid(T, r.First, r.Count);
    }

    TTestGLContext Ctx{256, 256};
};

void ExpectNear(const TVec3& got, const TVec3& want, const std::string& what)
{
    EXPECT_NEAR(got.X, want.X, PosTol) << what;
    EXPECT_NEAR(got.Y, want.Y, PosTol) << what;
    EXPECT_NEAR(got.Z, want.Z, PosTol) << what;
}

TEST_F(FigureDraw, QuadCountsPerViewAndDetail)
{
    struct TCase {
        int w;
        int View;
        bool FullDetail;
        int Quads[4];  // head, torso pieces, limbs and joints, hands and feet
    };
    // A fine piece is 50 quads, a coarse one 8: the head, three torso pieces,
    // sixteen limb pieces and four hands and feet.
    const TCase cases[] = {
        {1, 2, true, {50, 150, 800, 200}},   // 1,200
        {1, 1, true, {50, 150, 800, 200}},   // bots are always complete
        {1, 3, false, {8, 24, 128, 32}},     // 192
        {0, 2, true, {50, 150, 800, 200}},   // the player seen from behind
        {0, 1, true, {50, 0, 800, 200}},     // 1,050: no torso from its own eyes
        {0, 3, true, {50, 0, 800, 200}},     // nor from above
        {0, 2, false, {8, 24, 128, 32}},
        {0, 1, false, {8, 0, 128, 32}},      // 168
    };
    for (const auto& c : cases) {
        ViewMode = c.View;
        const auto tris = Capture(c.w, c.FullDetail);
        int quads[5] = {0, 0, 0, 0, 0};
        for (const auto& t : tris)
            ++quads[PartOf(c.w, t)];
        const std::string what = "walker " + std::to_string(c.w) + " view " + std::to_string(c.View) +
                                 (c.FullDetail ? " fine" : " coarse");
        EXPECT_EQ(quads[0], 0) << what;
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(quads[k], 2 * c.Quads[k - 1]) << what << " colour " << k;
    }
}

// Centre of a hand or foot in the figure frame, from the angles of its two
// limb segments measured forward from the vertical; Side 1 is the right
// (+z), side 2 the left.
TVec3 HandCentre(int Side, double Upper, double Fore)
{
    const double s = Side == 1 ? 1.0 : -1.0;
    return {1.92 * u * (std::sin(Upper * Deg) + std::sin(Fore * Deg)),
            -u - 1.92 * u * (std::cos(Upper * Deg) + std::cos(Fore * Deg)), s * 2 * u};
}

// The foot sits 0.6u forward along the shin's own frame.
TVec3 FootCentre(int Side, double Thigh, double Shin)
{
    const double s = Side == 1 ? 1.0 : -1.0;
    return {1.8 * u * (std::sin(Thigh * Deg) + std::sin(Shin * Deg)) + 0.6 * u * std::cos(Shin * Deg),
            -4.5 * u - 1.8 * u * (std::cos(Thigh * Deg) + std::cos(Shin * Deg)) +
                0.6 * u * std::sin(Shin * Deg),
            s * u};
}

TVec3 Plus(const TVec3& a, const TVec3& b)
{
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}

TEST_F(FigureDraw, SwingPosesHandsAndFeet)
{
    struct TCase {
        double Swing;
        double RightArm[2], LeftArm[2], RightLeg[2], LeftLeg[2];  // degrees forward of vertical
    };
    const TCase cases[] = {
        // Straight: hands 4.84u and feet 8.1u below the head centre.
        {0, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
        // The forward arm bends 1.6 x 40 further, the backward leg 40 further.
        {40, {40, 104}, {-40, -40}, {-40, -80}, {40, 40}},
        {-40, {-40, -40}, {40, 104}, {40, 40}, {-40, -80}},
    };
    for (bool fine : {true, false})
        for (const auto& c : cases) {
            Walkers[1].SwingAngle = c.Swing;
            const auto tris = Capture(1, fine);
            const auto runs = RunsOf(1, tris, 4);
            ASSERT_EQ(runs.size(), 4u);
            const std::string what = "swing " + std::to_string(c.Swing) + (fine ? " fine" : " coarse");
            for (const auto& r : runs)
                EXPECT_EQ(r.Count, fine ? 100u : 16u) << what;
            // Face (1, 0): the figure frame is the world frame moved to Pos.
            ExpectNear(Centroid(tris, 0, fine ? 100 : 16), FigurePos, what + " head");
            ExpectNear(RunCentre(tris, runs[0]),
                       Plus(FigurePos, HandCentre(1, c.RightArm[0], c.RightArm[1])), what + " right hand");
            ExpectNear(RunCentre(tris, runs[1]),
                       Plus(FigurePos, HandCentre(2, c.LeftArm[0], c.LeftArm[1])), what + " left hand");
            ExpectNear(RunCentre(tris, runs[2]),
                       Plus(FigurePos, FootCentre(1, c.RightLeg[0], c.RightLeg[1])), what + " right foot");
            ExpectNear(RunCentre(tris, runs[3]),
                       Plus(FigurePos, FootCentre(2, c.LeftLeg[0], c.LeftLeg[1])), what + " left foot");
        }
}

TEST_F(FigureDraw, StraightPoseMeasures)
{
    const auto tris = Capture(1, true);
    const auto runs = RunsOf(1, tris, 4);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_NEAR(RunCentre(tris, runs[0]).Y, FigurePos.Y - 4.84 * u, PosTol);
    EXPECT_NEAR(RunCentre(tris, runs[2]).Y, FigurePos.Y - 8.1 * u, PosTol);
    // Standing on the floor the figure reaches from just below it to the top
    // of the head.
    double lo = 1e9, hi = -1e9;
    for (const auto& t : tris)
        for (const TVec3& v : t.V) {
            lo = std::min(lo, v.Y);
            hi = std::max(hi, v.Y);
        }
    EXPECT_NEAR(hi, 0.68 + u, PosTol);
    EXPECT_NEAR(lo, -0.011, 0.002);
}

TEST_F(FigureDraw, SpreadTurnsBothLegsOutward)
{
    const double spread = 30;
    Walkers[1].SpreadAngle = spread;
    const auto tris = Capture(1, true);
    const auto runs = RunsOf(1, tris, 4);
    ASSERT_EQ(runs.size(), 4u);
    for (int side = 1; side <= 2; ++side) {
        const double s = side == 1 ? 1.0 : -1.0;
        const TVec3 want{0.6 * u, -4.5 * u - 3.6 * u * std::cos(spread * Deg),
                         s * (u + 3.6 * u * std::sin(spread * Deg))};
        const auto& r = runs[1 + side];
        ExpectNear(RunCentre(tris, r), Plus(FigurePos, want), "foot " + std::to_string(side));
    }
    // The arms do not spread.
    ExpectNear(RunCentre(tris, runs[0]), Plus(FigurePos, HandCentre(1, 0, 0)), "right hand");
}

TEST_F(FigureDraw, TurnsToItsFacing)
{
    struct TCase {
        TVecXZ Face;
        double Forward[2], Right[2];  // world (x, z) of the figure's +x and +z
    };
    const TCase cases[] = {
        {{0.005, 0}, {1, 0}, {0, 1}},
        {{0, 0.005}, {0, 1}, {-1, 0}},
        {{-0.005, 0}, {-1, 0}, {0, -1}},
        {{0, -0.005}, {0, -1}, {1, 0}},
        {{0.003, 0.004}, {0.6, 0.8}, {-0.8, 0.6}},
    };
    for (const auto& c : cases) {
        Walkers[1].Face = c.Face;
        const auto tris = Capture(1, true);
        const auto runs = RunsOf(1, tris, 4);
        ASSERT_EQ(runs.size(), 4u);
        auto world = [&](double fwd, double y, double right) {
            return TVec3{FigurePos.X + fwd * c.Forward[0] + right * c.Right[0], FigurePos.Y + y,
                         FigurePos.Z + fwd * c.Forward[1] + right * c.Right[1]};
        };
        const std::string what = "face " + std::to_string(c.Face.X) + " " + std::to_string(c.Face.Z);
        ExpectNear(RunCentre(tris, runs[0]), world(0, -4.84 * u, 2 * u), what + " right hand");
        ExpectNear(RunCentre(tris, runs[2]), world(0.6 * u, -8.1 * u, u), what + " right foot");
        ExpectNear(RunCentre(tris, runs[3]), world(0.6 * u, -8.1 * u, -u), what + " left foot");
        // The foot is long along the facing and narrow across it.
        double along = 0, across = 0;
        const TVec3 m = RunCentre(tris, runs[2]);
        for (size_t t = runs[2].First; t < runs[2].First + runs[2].Count; ++t)
            for (const TVec3& v : tris[t].V) {
                const double dx = v.X - m.X, dz = v.Z - m.Z;
                along = std::max(along, std::fabs(dx * c.Forward[0] + dz * c.Forward[1]));
                across = std::max(across, std::fabs(dx * c.Right[0] + dz * c.Right[1]));
            }
        EXPECT_GT(along, 1.5 * across) << what;
    }
}

// Light 0 as GL holds it, in eye coordinates.
std::array<float, 4> GLLightPosition()
{
    std::array<float, 4> p{};
    glGetLightfv(GL_LIGHT0, GL_POSITION, p.data());
    return p;
}

TEST_F(FigureDraw, PlayerShiftsTheLightBehindItOnlyInTheMainPass)
{
    const double k = 17.0 / 52.0 * 3000.0;
    const TVecXZ face{0.003, -0.004};
    struct TCase {
        int w;
        bool FullDetail;
        bool Shifted;
    };
    const TCase cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {1, false, false}};
    // The figures stand outside this test's view; drawn anyway, they set the light.
    DrawEverything = true;
    for (const auto& c : cases) {
        const std::string what = "walker " + std::to_string(c.w) + (c.FullDetail ? " main" : " mirror");
        Walkers[c.w].Face = face;
        LightPosition[0] = 3.0f;
        LightPosition[1] = 2.0f;
        LightPosition[2] = -5.0f;
        LightPosition[3] = 1.0f;
        // The caller's model-view (the mirror pass's flip, say) must carry the
        // light; the figure's own placement must not.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glScalef(1, -1, 1);
        glTranslatef(0.5f, 0, 0);
        float before[16], after[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, before);

        DrawWalker(c.w, c.FullDetail);

        if (c.Shifted) {
            EXPECT_FLOAT_EQ(LightPosition[0], static_cast<float>(3.0 - k * face.X)) << what;
            EXPECT_FLOAT_EQ(LightPosition[2], static_cast<float>(-5.0 - k * face.Z)) << what;
        } else {
            EXPECT_NEAR(LightPosition[0], 3.0f, 1e-6) << what;
            EXPECT_NEAR(LightPosition[2], -5.0f, 1e-6) << what;
        }
        EXPECT_EQ(LightPosition[1], 2.0f) << what;
        EXPECT_EQ(LightPosition[3], 1.0f) << what;
        const auto eye = GLLightPosition();
        EXPECT_NEAR(eye[0], LightPosition[0] + 0.5f, 1e-4) << what;
        EXPECT_NEAR(eye[1], -LightPosition[1], 1e-4) << what;
        EXPECT_NEAR(eye[2], LightPosition[2], 1e-4) << what;

        // Left as found: same matrix, light off; the figure's highlights white.
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(before[i], after[i]) << what;
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0)) << what;
        float specular[4];
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        for (float s : specular)
            EXPECT_EQ(s, 1.0f) << what;
    }
}

TEST_F(FigureDraw, EveryMainPassMovesTheLightAnotherStepBack)
{
    const double k = 17.0 / 52.0 * 3000.0;
    Walkers[0].Face = {0.0, 0.005};
    LightPosition[2] = 10.0f;
    DrawWalker(0, true);
    const float once = LightPosition[2];
    DrawWalker(0, true);
    EXPECT_FLOAT_EQ(once, static_cast<float>(10.0 - k * 0.005));
    EXPECT_FLOAT_EQ(LightPosition[2], static_cast<float>(once - k * 0.005));
    EXPECT_EQ(LightPosition[0], 2.0f);
}

TEST_F(FigureDraw, SetPartColorPassesRgbOnly)
{
    Walkers[1].PartColor[3] = {0.25, 0.5, 0.75, 0.125};
    glColor4f(0, 0, 0, 0.5f);
    SetPartColor(1, 3);
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[1], 0.5f);
    EXPECT_FLOAT_EQ(c[2], 0.75f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);  // glColor3f: opaque whatever the record says
}

TEST_F(FigureDraw, OutOfRangeIndicesDrawNothing)
{
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    SetPartColor(1, 5);
    SetPartColor(MaxWalkers, 1);
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_EQ(c[0], 0.5f);
    const auto tris = CaptureTriangles([] {
        DrawWalker(-1, true);
        DrawWalker(MaxWalkers, true);
    }, FigurePos, 1.0);
    EXPECT_TRUE(tris.empty());
    EXPECT_EQ(LightPosition[0], 2.0f);
}

}  // namespace
