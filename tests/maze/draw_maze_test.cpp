// Maze drawing: what a cell, a pillar and a block top send to GL (by
// feedback), light 0, and what the top view shows (by pixels).
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "app/reset.h"
#include "common/settings.h"
#include "maze/draw_feedback.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/textures.h"
#include "support/gl_context.h"

namespace {

// Position and texture coordinate of one expected corner. CaptureNormals reuses the type for
// normals: X, Y, Z then hold the normal, and S and T are zero.
struct TExpVertex {
    double X, Y, Z, S, T;
};

// The faces of a cell centred at (X, 1, Z) with wall repeat R: vertices in
// order with their (s, t).
std::vector<TExpVertex> ExpectedFace(int face, double X, double Z, double R)
{
    // The corners run counterclockwise as seen from inside the cell, so the order also fixes which
    // side GL takes as the front. On a wall s climbs with height and t runs along the wall, both
    // from 0 to R; the floor spans 1 repeat and the ceiling 2, whatever R is.
    switch (face) {
    case 1:
        return {{X - 1, 0, Z - 1, 0, 0}, {X + 1, 0, Z - 1, 0, R}, {X + 1, 2, Z - 1, R, R}, {X - 1, 2, Z - 1, R, 0}};
    case 2:
        return {{X + 1, 0, Z - 1, 0, 0}, {X + 1, 0, Z + 1, 0, R}, {X + 1, 2, Z + 1, R, R}, {X + 1, 2, Z - 1, R, 0}};
    case 3:
        return {{X + 1, 0, Z + 1, 0, 0}, {X - 1, 0, Z + 1, 0, R}, {X - 1, 2, Z + 1, R, R}, {X + 1, 2, Z + 1, R, 0}};
    case 4:
        return {{X - 1, 0, Z + 1, 0, 0}, {X - 1, 0, Z - 1, 0, R}, {X - 1, 2, Z - 1, R, R}, {X - 1, 2, Z + 1, R, 0}};
    case 5:
        return {{X - 1, 0, Z - 1, 0, 0}, {X - 1, 0, Z + 1, 0, 1}, {X + 1, 0, Z + 1, 1, 1}, {X + 1, 0, Z - 1, 1, 0}};
    default:
        return {{X - 1, 2, Z - 1, 0, 0}, {X + 1, 2, Z - 1, 0, 2}, {X + 1, 2, Z + 1, 2, 2}, {X - 1, 2, Z + 1, 2, 0}};
    }
}

// 256 pixels cover 16 units, 16 pixels to the unit: window x 176 gives (176 / 128 - 1) * 8 = 3.
// Test geometry must stay within 8 units of the origin on each axis, or clipping would change the
// polygons fed back.
const TWorldOrtho Ortho{256, 8.0};

// Compares a fed-back polygon with the expected one as cyclic sequences: the
// winding and the vertex-to-texture pairing must match, whichever vertex GL
// happened to start with.
void ExpectPolygon(const std::vector<TFbVertex>& got, const std::vector<TExpVertex>& want, const char* what)
{
    // A fatal assertion in a void helper leaves only this helper; the calling test goes on with
    // its next check.
    ASSERT_EQ(got.size(), want.size()) << what;
    auto matches = [](const TFbVertex& g, const TExpVertex& w) {
        double x, y, z;
        Ortho.ToWorld(g, x, y, z);
        return std::abs(x - w.X) < 1e-3 && std::abs(y - w.Y) < 1e-3 && std::abs(z - w.Z) < 1e-3 &&
               std::abs(g.S - w.S) < 1e-5 && std::abs(g.T - w.T) < 1e-5;
    };
    // Tries each fed-back vertex as the start. If GL returns corners 2, 3, 0, 1, the match comes
    // at start 2; a polygon wound the other way matches at no start.
    for (size_t start = 0; start < got.size(); ++start) {
        bool all = true;
        for (size_t k = 0; k < want.size() && all; ++k)
            all = matches(got[(start + k) % got.size()], want[k]);
        if (all)
            return;
    }
    // Reached only when no rotation fits. The message gives world coordinates, so it can be
    // compared with the expected corners directly.
    std::string text;
    for (const auto& g : got) {
        double x, y, z;
        Ortho.ToWorld(g, x, y, z);
        text += "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + " st " +
                std::to_string(g.S) + "," + std::to_string(g.T) + ") ";
    }
    ADD_FAILURE() << what << ": got " << text;
}

// Appends a cell and returns its index. Cells are numbered from 1, so Cells must already hold the
// placeholder at index 0; CellCount is then both the number of real cells and the index of the
// last one.
int AddCell(double X, double Z, unsigned faceMask, bool pillar = false, bool visible = true)
{
    TCell c{};
    c.Center = {X, 1.0, Z};
    c.Visible = visible;
    c.HasPillar = pillar;
    // Bit f - 1 of the mask switches face f: 0x15 is binary 010101 and gives faces 1, 3 and 5.
    for (int f = 1; f <= 6; ++f)
        c.Faces[f] = (faceMask >> (f - 1)) & 1u;
    Cells.push_back(c);
    CellCount = static_cast<int32_t>(Cells.size()) - 1;
    return CellCount;
}

// Numbers blocks from 1 in the same way as AddCell, with Blocks[0] as the placeholder.
int AddBlock(double X, double Z, bool visible = true)
{
    Blocks.push_back(TBlock{{X, 1.0, Z}, visible});
    BlockCount = static_cast<int32_t>(Blocks.size()) - 1;
    return BlockCount;
}

constexpr unsigned AllFaces = 0x3F;

// Ctx is a member, so the GL context exists before SetUp makes its first GL call and is still
// there when TearDown asks for errors.
class MazeDraw : public ::testing::Test {
protected:
    TTestGLContext Ctx{256, 256};

    void SetUp() override
    {
        // The reset comes first so that the values set below stand.
        ResetAllGlobals();
        BuildPillarRing();
        ViewMode = 3;
        // Differs from 1 so that the alpha tests can tell a translucent floor from an opaque one.
        FloorAlpha = 0.75;
        Ortho.Apply();
        // Feedback reports only what survives culling, so culling is off to see all that is sent.
        // With lighting off, the colour fed back is the current colour and not a lit one.
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

struct TFaceCase {
    unsigned Mask;
    bool Textured;
};

// Draws one cell per case and checks which faces arrive, in what order and with which corners. The
// empty mask must feed back nothing at all.
TEST_F(MazeDraw, CellSendsExactlyTheFacesItAsksFor)
{
    const TFaceCase cases[] = {
        {AllFaces, false}, {AllFaces, true}, {0x15, true},  // walls 1, 3 and the floor
        {0x2A, false},                                     // walls 2, 4 and the ceiling
        {0x00, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.Mask << " textured " << c.Textured);
        // Drops the cell of the previous case but keeps the placeholder at index 0 that AddCell
        // relies on.
        Cells.assign(1, TCell{});
        AddCell(3.0, -1.0, c.Mask);
        Textured = c.Textured;
        auto items = CaptureFeedback(GL_3D_COLOR_TEXTURE, DrawMaze);
        // Walls repeat the texture 6 times when textured and once when not. DrawMaze sets
        // TexRepeat and PillarTexStep itself, which is why they are checked after the capture.
        const double R = c.Textured ? 6.0 : 1.0;
        EXPECT_EQ(TexRepeat, R);
        EXPECT_DOUBLE_EQ(PillarTexStep, R / 25.0);
        int faces = 0;
        for (int f = 1; f <= 6; ++f)
            faces += (c.Mask >> (f - 1)) & 1u;
        // Each square face comes back as two triangles, so mask 0x15 gives 6. The size check that
        // follows also rules out points, lines and other items.
        ASSERT_EQ(CountTokens(items, GL_POLYGON_TOKEN), 2 * faces);
        ASSERT_EQ(items.size(), 2u * faces);
        // Index of the next face's first triangle. It moves only for faces in the mask, which ties
        // the order of drawing to the face numbers.
        size_t at = 0;
        for (int f = 1; f <= 6; ++f) {
            if (!((c.Mask >> (f - 1)) & 1u))
                continue;
            auto poly = MergeTriangles(items, at, 2);
            at += 2;
            ExpectPolygon(poly, ExpectedFace(f, 3.0, -1.0, R), ("face " + std::to_string(f)).c_str());
            // The floor is opaque here too, although FloorAlpha is 0.75, because SetUp chose view
            // 3.
            for (const auto& v : poly)
                EXPECT_FLOAT_EQ(static_cast<float>(v.A), 1.0f) << "face " << f;
        }
    }
}

// Normals show up in the lit colour: three directional lights along +x, +y,
// +z (or -x, -y, -z) with red, green and blue diffuse give each vertex the
// positive parts of its unit normal. Two captures give the whole normal.
std::vector<std::vector<TExpVertex>> CaptureNormals(const std::function<void()>& draw)
{
    // Colour material makes the diffuse material follow the current colour, so a white polygon
    // returns the light's share unchanged. GL_NORMALIZE keeps normals at unit length under a
    // scaled matrix.
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    const float none[4] = {0, 0, 0, 1};
    // GL's default ambient of 0.2 would spoil the result through clamping: a component of 1 would
    // read 1 in the first pass and 0.2 in the second, a difference of 0.8.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    std::vector<TFbItem> pass[2];
    for (int sign = 0; sign < 2; ++sign) {
        const float d = sign == 0 ? 1.0f : -1.0f;
        const float pos[3][4] = {{d, 0, 0, 0}, {0, d, 0, 0}, {0, 0, d, 0}};
        const float col[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        for (int l = 0; l < 3; ++l) {
            // A fourth component of 0 makes the light directional. GL transforms the direction by
            // the current model-view, so that matrix must be the identity here for the lights to
            // lie along the world axes.
            glLightfv(GL_LIGHT1 + l, GL_POSITION, pos[l]);
            glLightfv(GL_LIGHT1 + l, GL_DIFFUSE, col[l]);
            glEnable(GL_LIGHT1 + l);
        }
        // Draw runs once for each sign and must send the same polygons both times, since the two
        // captures are paired by index.
        pass[sign] = CaptureFeedback(GL_3D_COLOR, draw);
    }
    for (int l = 0; l < 3; ++l)
        glDisable(GL_LIGHT1 + l);
    glDisable(GL_LIGHTING);
    std::vector<std::vector<TExpVertex>> normals;  // per item, per vertex (X, Y, Z = normal)
    // A non-fatal check, because fatal ones cannot be used in a function that returns a value; the
    // loop is bounded by both sizes instead.
    EXPECT_EQ(pass[0].size(), pass[1].size());
    for (size_t i = 0; i < pass[0].size() && i < pass[1].size(); ++i) {
        std::vector<TExpVertex> n;
        for (size_t k = 0; k < pass[0][i].V.size(); ++k) {
            const auto& p = pass[0][i].V[k];
            const auto& m = pass[1][i].V[k];
            // A lit channel cannot go below zero, so each pass holds one half of the range. For
            // the normal (0, 0, -1) blue is 0 in the first pass and 1 in the second, giving -1.
            n.push_back({p.R - m.R, p.G - m.G, p.B - m.B, 0, 0});
        }
        normals.push_back(n);
    }
    return normals;
}

void ExpectNormal(const std::vector<TExpVertex>& item, double nx, double ny, double nz, const std::string& what)
{
    for (const auto& n : item) {
        EXPECT_NEAR(n.X, nx, 2e-3) << what;
        EXPECT_NEAR(n.Y, ny, 2e-3) << what;
        EXPECT_NEAR(n.Z, nz, 2e-3) << what;
    }
}

TEST_F(MazeDraw, WallNormalsPointIntoTheCellFloorUpCeilingAndBlockTopDown)
{
    const int cell = AddCell(1.0, 1.0, AllFaces);
    const int block = AddBlock(3.0, 1.0);
    // DrawCell and DrawBlockTop are called directly here, without DrawMaze to set the wall repeat
    // first.
    TexRepeat = 1.0;
    auto normals = CaptureNormals([&] {
        DrawCell(cell);
        DrawBlockTop(block);
    });
    // Six cell faces and one block top, two triangles each. The rows of want follow that order, so
    // triangles 2f and 2f + 1 belong to row f.
    ASSERT_EQ(normals.size(), 14u);
    const double want[7][3] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, -1, 0}};
    for (int f = 0; f < 7; ++f)
        for (int t = 0; t < 2; ++t)
            ExpectNormal(normals[2 * f + t], want[f][0], want[f][1], want[f][2],
                         f < 6 ? "face " + std::to_string(f + 1) : std::string("block top"));
}

TEST_F(MazeDraw, BlockTopIsOneSquareAtCeilingHeight)
{
    AddBlock(-3.0, 5.0);
    auto items = CaptureFeedback(GL_3D_COLOR_TEXTURE, DrawMaze);
    ASSERT_EQ(items.size(), 2u);
    // These corners run counterclockwise as seen from above, the reverse of a ceiling, although
    // the normal points down. Culling goes by the order of the corners and not by the normal, so a
    // block top survives back-face culling in a view from above.
    ExpectPolygon(MergeTriangles(items, 0, 2),
                  {{-4, 2, 6, 2, 0}, {-2, 2, 6, 2, 2}, {-2, 2, 4, 0, 2}, {-4, 2, 4, 0, 0}}, "block top");
}

struct TPillarCase {
    bool Ceiling;
    bool Textured;
};

// The expected order is 100 side triangles, then either 50 top pieces or the 2 triangles of the
// ceiling: 150 items without a ceiling, 102 with one.
TEST_F(MazeDraw, PillarHasFiftySidesAndAFiftyPieceTopOnlyWithoutCeiling)
{
    const TPillarCase cases[] = {{false, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ceiling " << c.Ceiling << " textured " << c.Textured);
        Cells.assign(1, TCell{});
        const double X = 1.0, Z = 3.0;
        AddCell(X, Z, c.Ceiling ? 0x20u : 0u, true);
        Textured = c.Textured;
        auto items = CaptureFeedback(GL_3D_COLOR_TEXTURE, DrawMaze);
        const double R = c.Textured ? 6.0 : 1.0;
        // Texture step per side. Fifty steps of R / 25 go round the pillar in 2R repeats: 0.24 a
        // side and 12 in all when textured, 0.04 and 2 when not.
        const double P = R / 25.0;
        const size_t tops = c.Ceiling ? 0 : 50;
        const size_t ceiling = c.Ceiling ? 2 : 0;
        ASSERT_EQ(items.size(), 100 + tops + ceiling);
        // Offset of ring point k from the pillar's axis. The angle starts at +z and turns toward
        // +x, so s is the x offset and cc the z offset; point 50 falls on point 0 again.
        auto ring = [](int k, double& s, double& cc) {
            const double a = 2.0 * std::numbers::pi * k / 50.0;
            s = 0.95 * std::sin(a);
            cc = 0.95 * std::cos(a);
        };
        // Side k lies between ring points k - 1 and k and takes triangles 2(k - 1) and 2(k - 1) +
        // 1. Its corners run counterclockwise as seen from outside the pillar.
        for (int k = 1; k <= 50; ++k) {
            double s0, c0, s1, c1;
            ring(k - 1, s0, c0);
            ring(k, s1, c1);
            ExpectPolygon(MergeTriangles(items, 2 * (k - 1), 2),
                          {{X + s0, 0, Z + c0, 0, (k - 1) * P},
                           {X + s1, 0, Z + c1, 0, k * P},
                           {X + s1, 2, Z + c1, R, k * P},
                           {X + s0, 2, Z + c0, R, (k - 1) * P}},
                          ("side " + std::to_string(k)).c_str());
        }
        // A top piece is a single triangle, so nothing needs merging. The texture coordinate is
        // the offset from the axis plus 1, which puts the centre at (1, 1) with one repeat per
        // unit.
        for (size_t k = 0; k < tops; ++k) {
            double s0, c0, s1, c1;
            ring(static_cast<int>(k), s0, c0);
            ring(static_cast<int>(k) + 1, s1, c1);
            ASSERT_EQ(items[100 + k].V.size(), 3u);
            ExpectPolygon(items[100 + k].V,
                          {{X + s0, 2, Z + c0, 1 + s0, 1 + c0}, {X + s1, 2, Z + c1, 1 + s1, 1 + c1}, {X, 2, Z, 1, 1}},
                          ("top piece " + std::to_string(k)).c_str());
        }
        if (c.Ceiling)
            ExpectPolygon(MergeTriangles(items, 100, 2), ExpectedFace(6, X, Z, R), "ceiling");
    }
}

TEST_F(MazeDraw, PillarSidesFaceOutwardAndItsTopDown)
{
    const int cell = AddCell(1.0, 1.0, 0, true);
    // Both values are set by hand because DrawCell is called without DrawMaze.
    TexRepeat = 1.0;
    PillarTexStep = 1.0 / 25.0;
    auto normals = CaptureNormals([&] { DrawCell(cell); });
    ASSERT_EQ(normals.size(), 150u);
    for (int k = 1; k <= 50; ++k) {
        // The outward direction at the middle of segment k.
        const double a = 2.0 * std::numbers::pi * (k - 0.5) / 50.0;
        // All corners of a side must share the direction of its middle. Normals taken at the ring
        // points would be 3.6 degrees off, about 0.06 in a component, far beyond the tolerance of
        // 2e-3.
        for (int t = 0; t < 2; ++t)
            ExpectNormal(normals[2 * (k - 1) + t], std::sin(a), 0.0, std::cos(a), "side " + std::to_string(k));
    }
    for (int k = 0; k < 50; ++k)
        ExpectNormal(normals[100 + k], 0, -1, 0, "top piece " + std::to_string(k));
}

struct TVisibleCase {
    int View;
    size_t Polygons;  // triangles fed back: two per floor or block top
};

// One visible and one hidden item of each kind. Views 1 and 2 draw a floor and a block top, 4
// triangles; view 3 ignores the flag and draws all four squares, 8 triangles.
TEST_F(MazeDraw, OutsideTheTopViewOnlyVisibleCellsAndBlocksAreDrawn)
{
    AddCell(1.0, 1.0, 0x10, false, true);
    AddCell(3.0, 1.0, 0x10, false, false);
    AddBlock(1.0, 3.0, false);
    AddBlock(3.0, 3.0, true);
    const TVisibleCase cases[] = {{1, 4}, {2, 4}, {3, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.View);
        ViewMode = c.View;
        auto items = CaptureFeedback(GL_3D_COLOR_TEXTURE, DrawMaze);
        ASSERT_EQ(items.size(), c.Polygons);
        if (c.View != 3) {
            // Cells are drawn before blocks, so the floor takes the first two triangles and the
            // block top the next two.
            ExpectPolygon(MergeTriangles(items, 0, 2), ExpectedFace(5, 1.0, 1.0, 1.0), "visible floor");
            ExpectPolygon(MergeTriangles(items, 2, 2),
                          {{2, 2, 4, 2, 0}, {4, 2, 4, 2, 2}, {4, 2, 2, 0, 2}, {2, 2, 2, 0, 0}}, "visible block");
        }
    }
}

TEST_F(MazeDraw, FloorAlphaOnlyWithTheMirrorOutsideTheTopView)
{
    AddCell(1.0, 1.0, AllFaces);
    const struct {
        bool Mirror;
        int View;
        float FloorA;
    } cases[] = {{true, 1, 0.75f}, {true, 2, 0.75f}, {true, 3, 1.0f}, {false, 1, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << c.Mirror << " view " << c.View);
        MirrorFloor = c.Mirror;
        ViewMode = c.View;
        auto items = CaptureFeedback(GL_3D_COLOR_TEXTURE, DrawMaze);
        ASSERT_EQ(items.size(), 12u);
        // With two triangles per face in face order, i / 2 == 4 picks triangles 8 and 9, which are
        // face 5, the floor.
        for (size_t i = 0; i < items.size(); ++i)
            for (const auto& v : items[i].V)
                EXPECT_FLOAT_EQ(static_cast<float>(v.A), i / 2 == 4 ? c.FloorA : 1.0f) << "triangle " << i;
    }
}

TEST_F(MazeDraw, LightZeroShinesEverywhereAndFollowsTheModelView)
{
    LightPosition[0] = 5.0f;
    LightPosition[2] = -3.0f;
    SpotDirection[0] = 0.005f;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScalef(1.0f, -1.0f, 1.0f);  // as in the mirror pass
    // GL transforms a light position by the model-view in force when it is set, so the mirror must
    // be on during this call. Popping the matrix afterwards does not change the stored position.
    SetupLight();
    glPopMatrix();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    float v[4];
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, v);
    // A cutoff of 180 turns the spot cone off, so the light spreads in all directions whatever
    // SpotDirection holds.
    EXPECT_EQ(v[0], 180.0f);
    glGetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, v);
    EXPECT_EQ(v[0], 5.0f);
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);  // eye coordinates: mirrored
    EXPECT_FLOAT_EQ(v[0], 5.0f);
    // The light stands at height 2 in the world; the mirrored y axis makes it -2, while x and z
    // stay as they were.
    EXPECT_FLOAT_EQ(v[1], -2.0f);
    EXPECT_FLOAT_EQ(v[2], -3.0f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    EXPECT_FLOAT_EQ(v[0], 0.3f);
    EXPECT_FLOAT_EQ(v[1], 0.2f);
    EXPECT_FLOAT_EQ(v[2], 0.5f);
    EXPECT_FLOAT_EQ(v[3], 0.5f);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 0.4f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
    EXPECT_FLOAT_EQ(v[3], 0.0f);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, v);
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0.0f);
    DisableLight();
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

TEST_F(MazeDraw, DrawMazeRestoresTheMatrixTextureAndLight)
{
    AddCell(1.0, 1.0, AllFaces, true);
    AddBlock(3.0, 1.0);
    // A matrix other than the identity, so that drawing which merely reset the model-view would be
    // noticed.
    glTranslatef(1.0f, 2.0f, 3.0f);
    float before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    DrawMaze();
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    // Exact comparison is right for a matrix saved and restored; undoing transforms by their
    // inverses could leave rounding errors.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(before[i], after[i]);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

// ---- pixels: the top view seen from above with back faces culled ----

constexpr TColor4 Red{1, 0, 0, 1}, Green{0, 1, 0, 1}, Blue{0, 0, 1, 1};

// Draws into the real colour buffer instead of feedback, so that culling, depth, lighting and
// blending all take part in the result.
class MazeTopViewPixels : public MazeDraw {
protected:
    void SetUp() override
    {
        // Must run first: it resets the globals and loads matrices that the code below replaces.
        MazeDraw::SetUp();
        // Walls red, floors green, ceilings and tops blue: one colour each.
        for (int i = 1; i <= 4; ++i)
            Palette[2 * i - 1] = Palette[2 * i] = Red;
        // Face f owns palette entries 2f - 1 and 2f. Both get the same colour, so the result does
        // not depend on which of the two a face uses.
        Palette[9] = Palette[10] = Green;
        Palette[11] = Palette[12] = Blue;
        Textured = false;
        CreateTextures();
        // The fixed state the frame sets up before drawing.
        const float white[4] = {1, 1, 1, 1};
        const float shininess = 50.0f;
        glEnable(GL_DEPTH_TEST);
        glMaterialfv(GL_FRONT, GL_SPECULAR, white);
        glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        glEnable(GL_LIGHTING);
        glEnable(GL_COLOR_MATERIAL);
        glPolygonMode(GL_FRONT, GL_FILL);
        glEnable(GL_NORMALIZE);
        glEnable(GL_BLEND);
        // The result is alpha times the new colour plus 1 - alpha times what is there, so a floor
        // of alpha 0.75 keeps a quarter of the background.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Looking straight down on (3, 0, 1) with -z at the top, 8 x 8 units.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-4, 4, -4, 4, 0.1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The line of sight is vertical, so the y axis cannot serve as the up vector; -z takes its
        // place.
        gluLookAt(3, 10, 1, 3, 0, 1, 0, 0, -1);
        // A cell with walls and ceiling, a pillar cell open to the sky, a block.
        AddCell(1.0, 1.0, 0x3D);  // walls 1, 3, 4, floor, ceiling
        AddCell(3.0, 1.0, 0x10, true);
        AddBlock(5.0, 1.0);
    }
    void TearDown() override
    {
        // Textures go while the context is alive and before the base class looks for GL errors, so
        // an error made here is caught too.
        DeleteTextures();
        MazeDraw::TearDown();
    }

    void Draw(bool cull)
    {
        // The background has the colour of the walls, so a red channel of zero rules out both at
        // once.
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (cull) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
        DrawMaze();
        // Completes the drawing before the test reads pixels.
        glFinish();
    }

    // The pixel that shows world point (x, 0, z).
    static uint32_t At(double x, double z)
    {
        // The view is orthographic and straight down, so height does not move a point on screen
        // and (x, 0, z) also finds a top above it. At 32 pixels to the unit, (2.1, 0.1) falls on
        // pixel (99, 156). The matrices are read back from GL, so the call needs those of the last
        // drawing still loaded.
        double m[16], p[16], wx, wy, wz;
        int vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        glGetDoublev(GL_PROJECTION_MATRIX, p);
        glGetIntegerv(GL_VIEWPORT, vp);
        gluProject(x, 0, z, m, p, vp, &wx, &wy, &wz);
        return HeadlessPixel(static_cast<int>(wx), static_cast<int>(wy));
    }
};

// Pixels are packed with red at shift 24, green at 16, blue at 8 and alpha at 0, so 0x0000FFFF is
// opaque blue.
uint32_t Channel(uint32_t rgba, int shift) { return (rgba >> shift) & 0xFFu; }

TEST_F(MazeTopViewPixels, ShowsFloorsAndTopsButNoCeilings)
{
    Draw(true);
    // (2.1, 0.1) is 0.9 from the pillar's axis on both x and z, about 1.27 away and so outside the
    // radius of 0.95: it shows the floor. From above, the ceiling over (1, 1) is a back face and
    // is culled.
    const uint32_t underCeiling = At(1.0, 1.0), pillarTop = At(3.0, 1.0), pillarCorner = At(2.1, 0.1),
                   blockTop = At(5.0, 1.0);
    // Lit floor green, tops blue, nothing red (no wall, no background).
    EXPECT_EQ(Channel(underCeiling, 24), 0u);
    EXPECT_GT(Channel(underCeiling, 16), 120u);
    EXPECT_EQ(Channel(underCeiling, 8), 0u);
    EXPECT_EQ(pillarTop, 0x0000FFFFu);
    EXPECT_EQ(blockTop, 0x0000FFFFu);
    EXPECT_EQ(Channel(pillarCorner, 24), 0u);
    EXPECT_GT(Channel(pillarCorner, 16), 120u);
    // Without culling the ceiling covers the first cell's floor.
    Draw(false);
    EXPECT_EQ(At(1.0, 1.0), 0x0000FFFFu);
}

TEST_F(MazeTopViewPixels, FloorIsBlendedOnlyWithTheMirrorOutsideTheTopView)
{
    const struct {
        bool Mirror;
        int View;
        bool Translucent;
    } cases[] = {{true, 1, true}, {true, 2, true}, {true, 3, false}, {false, 1, false}, {false, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << c.Mirror << " view " << c.View);
        MirrorFloor = c.Mirror;
        ViewMode = c.View;
        // Only the globals change between cases; the camera stays above. Without culling, the
        // pillar cell still shows its floor because it has no ceiling.
        Draw(c.View == 3);
        // The red background shows through a quarter of the pillar cell's floor.
        const uint32_t floor = At(2.1, 0.1);
        // The floor itself has no red, so red measures the background alone: 0.25 * 255 = 63.75.
        if (c.Translucent)
            EXPECT_NEAR(static_cast<double>(Channel(floor, 24)), 0.25 * 255, 2.0);
        else
            EXPECT_EQ(Channel(floor, 24), 0u);
        // Blending scales the floor's green by 0.75 over a background without green, hence a lower
        // bound than for an opaque floor.
        EXPECT_GT(Channel(floor, 16), 100u);
        EXPECT_EQ(At(5.0, 1.0), 0x0000FFFFu) << "block tops stay opaque";
    }
}

// The faces that drawing leaves out are ones GL's culling drops: seen from many
// eyes, some a hair from a wall's plane, mirrored or not, with front or back
// faces culled, GL keeps the same polygons whether they are sent or not.
TEST_F(MazeDraw, FacesLeftOutAreOnesCullingDrops)
{
    AddCell(1.0, 1.0, AllFaces, true);
    AddCell(3.0, 1.0, 0x1F, true);  // no ceiling: the pillar's top shows
    AddBlock(1.0, 3.0);
    AddBlock(3.0, 3.0);
    ViewMode = 1;
    // The fixed seed gives the same eyes on each run, so a failure can be repeated.
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> x(-6, 10), y(0.3, 5), z(-6, 8), hair(-0.06, 0.06);
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        double eye[3] = {x(gen), y(gen), z(gen)};
        // Every other eye close to one of the planes x = 0, 2, 4 or z = 0, 2.
        if (i % 2 == 1) {
            // For i = 5 this puts x within 0.06 of 2 * 2 = 4; for i = 7 the other branch puts z
            // within 0.06 of 2 * (1 + 1) = 4. So near a plane, a wrong choice of side shows up
            // most easily.
            if (i % 4 == 1)
                eye[0] = 2.0 * (i % 3) + hair(gen);
            else
                eye[2] = 2.0 * (i % 2 + (i / 4) % 2) + hair(gen);
        }
        // Mirroring repeats every 3 eyes, the kind of eye every 4 and the culled side every 5, so
        // all combinations occur within 60 eyes.
        const bool mirror = i % 3 == 0;
        const GLenum mode = i % 5 < 3 ? GL_FRONT : GL_BACK;
        // Captures the view with all faces sent or with some left out. Matrices and culling are
        // set before DrawMaze, and DrawEverything is put back to false so that it does not leak
        // into later drawing.
        auto draw = [&](bool everything) {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            gluPerspective(60, 1, 0.1, 100);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            gluLookAt(eye[0], eye[1], eye[2], 2.0, 1.0, 2.0, 0, 1, 0);
            if (mirror)
                glScalef(1, -1, 1);
            glEnable(GL_CULL_FACE);
            glCullFace(mode);
            DrawEverything = everything;
            auto items = CaptureFeedback(GL_3D_COLOR_TEXTURE, DrawMaze);
            DrawEverything = false;
            glDisable(GL_CULL_FACE);
            return items;
        };
        const auto sent = draw(true);
        const auto left = draw(false);
        SCOPED_TRACE(testing::Message() << "eye " << eye[0] << ", " << eye[1] << ", " << eye[2]
                                        << (mirror ? ", mirrored" : "") << (mode == GL_FRONT ? ", front" : ", back"));
        // Fatal, because the loops below index both captures by the size of the first.
        ASSERT_EQ(left.size(), sent.size());
        for (size_t k = 0; k < sent.size(); ++k) {
            ASSERT_EQ(left[k].V.size(), sent[k].V.size());
            for (size_t v = 0; v < sent[k].V.size(); ++v) {
                // The same vertices go through the same matrices in both captures, so the results
                // must be equal to the last bit and no tolerance is given.
                EXPECT_EQ(left[k].V[v].X, sent[k].V[v].X);
                EXPECT_EQ(left[k].V[v].Y, sent[k].V[v].Y);
                EXPECT_EQ(left[k].V[v].Z, sent[k].V[v].Z);
            }
        }
        // Two empty captures agree trivially, so only eyes that see something count toward the
        // minimum checked at the end.
        compared += sent.empty() ? 0 : 1;
    }
    // Most eyes see part of the maze.
    EXPECT_GT(compared, 200);
}

}  // namespace
