// Drawing of the maze in immediate mode, and light 0 that lights the maze and
// the walkers.
#include <GL/gl.h>

#include <cmath>

#include "common/settings.h"
#include "maze/draw_index.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/textures.h"
#include "maze/view_volume.h"

void SetupLight()
{
    static const float Diffuse[4] = {0.3f, 0.2f, 0.5f, 0.5f};
    static const float Ambient[4] = {0.5f, 0.4f, 0.8f, 0.0f};
    static const float NoSpecular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, LightPosition);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, SpotDirection);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, Diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, Ambient);
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 5.0f);
    // The light shines in every direction: 180 is the cut-off GL keeps when it
    // refuses the intended 91, set here without leaving an error behind.
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f);
    glMaterialfv(GL_FRONT, GL_SPECULAR, NoSpecular);
    glEnable(GL_LIGHT0);
}

void DisableLight()
{
    glDisable(GL_LIGHT0);
}

namespace {

// What GL's face culling will drop in the pass being drawn; inactive outside
// DrawMaze, so that a cell drawn on its own is sent whole.
TFaceCull FaceCull;

// Block tops and pillar tops lie at y = 2 and turn counter-clockwise seen
// from above.
bool TopCulled(double X, double Z)
{
    const double up[3] = {0.0, 1.0, 0.0};
    const double top[3] = {X, 2.0, Z};
    return FaceCulled(FaceCull, up, top);
}

// A cell's walls, floor, ceiling and pillar lie in its square from y = 0 to 2;
// a block top is its square at y = 2.
TBox CellBox(const TVec3& c)
{
    return {{c.X - 1.0, 0.0, c.Z - 1.0}, {c.X + 1.0, 2.0, c.Z + 1.0}};
}

TBox BlockTopBox(const TVec3& c)
{
    return {{c.X - 1.0, 2.0, c.Z - 1.0}, {c.X + 1.0, 2.0, c.Z + 1.0}};
}

// Cells, then blocks, that the view wants (all of them in the top view, else
// the visible ones), in number order; with a view volume, only those that
// may reach it, found through the row index when it is current.
void DrawMazeItems(bool all, const TViewVolume* vol)
{
    auto cell = [&](int n) {
        const TCell& c = Cells[static_cast<size_t>(n)];
        if ((all || c.Visible) && !(vol && BoxOutside(*vol, CellBox(c.Center))))
            DrawCell(n);
    };
    auto block = [&](int m) {
        const TBlock& b = Blocks[static_cast<size_t>(m)];
        if ((all || b.Visible) && !(vol && BoxOutside(*vol, BlockTopBox(b.Center))))
            DrawBlockTop(m);
    };
    TBox slab;
    if (vol && DrawIndexCurrent()) {
        // Nothing of the maze lies outside the layer from the floor to the tops.
        if (!SlabBounds(*vol, 1, -0.01, 2.01, slab))
            return;
        const TMapWindow w = MapWindowFor(slab.Min[0], slab.Max[0], slab.Min[1], slab.Max[1]);
        ForEachCellIn(w, cell);
        ForEachBlockIn(w, block);
        return;
    }
    for (int n = 1; n <= CellCount; ++n)
        cell(n);
    for (int m = 1; m <= BlockCount; ++m)
        block(m);
}

}  // namespace

void DrawMaze()
{
    glPushMatrix();
    SetupLight();
    glEnable(GL_TEXTURE_2D);
    // Without the reflection the maze is opaque (alpha 1, where blending
    // writes the source colour as it is): without blending the rasterizer
    // writes its pixels without reading them first. The translucent floor
    // keeps blending for the whole pass; switching it for each floor costs more.
    const bool opaque = !DrawEverything && !(MirrorFloor && ViewMode != 3) && glIsEnabled(GL_BLEND) == GL_TRUE;
    if (opaque)
        glDisable(GL_BLEND);
    TexRepeat = Textured ? 6.0 : 1.0;
    PillarTexStep = TexRepeat / 50.0 * 2.0;
    // The top view looks down on the whole maze; the other views draw only
    // what lies near the player. Either way, what lies wholly outside the view
    // volume is skipped: it could not reach a pixel.
    TViewVolume vol;
    const bool cull = !DrawEverything && CaptureViewVolume(vol);
    // Faces that culling drops, such as everything mirrored that faces up, are
    // not sent: they would reach no pixel.
    if (!DrawEverything)
        CaptureFaceCull(FaceCull);
    DrawMazeItems(ViewMode == 3, cull ? &vol : nullptr);
    FaceCull = TFaceCull{};
    if (opaque)
        glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    DisableLight();
    glPopMatrix();
}

namespace {

struct TFaceVertex {
    float DX, Y, DZ;  // offset from the cell centre in x and z, height in y
    int S, T;         // texture coordinate in units of the face's repeat
};

struct TFaceDef {
    float NX, NY, NZ;
    TFaceVertex V[4];
};

// The six faces of a cell in the order of Faces: walls of sides 1..4, floor,
// ceiling. Walls are counter-clockwise seen from inside the cell, the floor
// from above and the ceiling from below.
const TFaceDef FaceDefs[6] = {
    {0, 0, 1, {{-1, 0, -1, 0, 0}, {1, 0, -1, 0, 1}, {1, 2, -1, 1, 1}, {-1, 2, -1, 1, 0}}},
    {-1, 0, 0, {{1, 0, -1, 0, 0}, {1, 0, 1, 0, 1}, {1, 2, 1, 1, 1}, {1, 2, -1, 1, 0}}},
    {0, 0, -1, {{1, 0, 1, 0, 0}, {-1, 0, 1, 0, 1}, {-1, 2, 1, 1, 1}, {1, 2, 1, 1, 0}}},
    {1, 0, 0, {{-1, 0, 1, 0, 0}, {-1, 0, -1, 0, 1}, {-1, 2, -1, 1, 1}, {-1, 2, 1, 1, 0}}},
    {0, 1, 0, {{-1, 0, -1, 0, 0}, {-1, 0, 1, 0, 1}, {1, 0, 1, 1, 1}, {1, 0, -1, 1, 0}}},
    {0, -1, 0, {{-1, 2, -1, 0, 0}, {1, 2, -1, 0, 1}, {1, 2, 1, 1, 1}, {-1, 2, 1, 1, 0}}},
};

void DrawFace(int face, double X, double Z, double repeat)
{
    const TFaceDef& f = FaceDefs[face - 1];
    // The texture is bound even for a face left out, so that GL ends its
    // batches of vertices where it always did.
    glBindTexture(GL_TEXTURE_2D, Textures[face]);
    // Each face turns counter-clockwise about its normal.
    const double n[3] = {f.NX, f.NY, f.NZ};
    const double p[3] = {static_cast<float>(X + f.V[0].DX), f.V[0].Y, static_cast<float>(Z + f.V[0].DZ)};
    if (FaceCulled(FaceCull, n, p))
        return;
    glNormal3f(f.NX, f.NY, f.NZ);
    glBegin(GL_POLYGON);
    for (const TFaceVertex& v : f.V) {
        glTexCoord2f(static_cast<float>(v.S * repeat), static_cast<float>(v.T * repeat));
        glVertex3f(static_cast<float>(X + v.DX), v.Y, static_cast<float>(Z + v.DZ));
    }
    glEnd();
}

}  // namespace

void DrawCell(int CellNumber)
{
    const TCell& cell = Cells[CellNumber];
    const double X = cell.Center.X;
    const double Z = cell.Center.Z;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (cell.HasPillar)
        DrawPillar(CellNumber, X, Z);
    // Walls repeat TexRepeat times, the floor shows its texture once and the
    // ceiling twice in each direction.
    for (int face = 1; face <= 4; ++face)
        if (cell.Faces[face])
            DrawFace(face, X, Z, TexRepeat);
    // The floor lets the mirrored scene show through while it is drawn.
    if (MirrorFloor && ViewMode != 3)
        glColor4f(1.0f, 1.0f, 1.0f, static_cast<float>(FloorAlpha));
    if (cell.Faces[FaceFloor])
        DrawFace(FaceFloor, X, Z, 1.0);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (cell.Faces[FaceCeiling])
        DrawFace(FaceCeiling, X, Z, 2.0);
}

void DrawPillar(int CellNumber, double X, double Z)
{
    const double R = TexRepeat;
    const double P = PillarTexStep;
    glBindTexture(GL_TEXTURE_2D, Textures[1]);
    // 50 side quads, counter-clockwise seen from outside the pillar.
    for (int k = 1; k <= 50; ++k) {
        const TPillarPoint& a = PillarRing[k - 1];
        const TPillarPoint& b = PillarRing[k];
        if (FaceCull.Active) {
            const double len = std::hypot(b.NX, b.NZ);
            const double n[3] = {b.NX / len, 0.0, b.NZ / len};
            const double p[3] = {static_cast<float>(X + a.S), 0.0, static_cast<float>(Z + a.C)};
            if (FaceCulled(FaceCull, n, p))
                continue;
        }
        glNormal3f(static_cast<float>(b.NX), 0.0f, static_cast<float>(b.NZ));
        glBegin(GL_POLYGON);
        glTexCoord2f(0.0f, static_cast<float>((k - 1) * P));
        glVertex3f(static_cast<float>(X + a.S), 0.0f, static_cast<float>(Z + a.C));
        glTexCoord2f(0.0f, static_cast<float>(k * P));
        glVertex3f(static_cast<float>(X + b.S), 0.0f, static_cast<float>(Z + b.C));
        glTexCoord2f(static_cast<float>(R), static_cast<float>(k * P));
        glVertex3f(static_cast<float>(X + b.S), 2.0f, static_cast<float>(Z + b.C));
        glTexCoord2f(static_cast<float>(R), static_cast<float>((k - 1) * P));
        glVertex3f(static_cast<float>(X + a.S), 2.0f, static_cast<float>(Z + a.C));
        glEnd();
    }
    glBindTexture(GL_TEXTURE_2D, Textures[6]);
    // Under a ceiling the top cannot be seen; otherwise a disc of 50 pieces.
    if (Cells[CellNumber].Faces[FaceCeiling])
        return;
    if (TopCulled(X, Z))
        return;
    for (int k = 0; k <= 49; ++k) {
        const TPillarPoint& a = PillarRing[k];
        const TPillarPoint& b = PillarRing[k + 1];
        glNormal3f(0.0f, -1.0f, 0.0f);
        glBegin(GL_POLYGON);
        glTexCoord2f(static_cast<float>(1.0 + a.S), static_cast<float>(1.0 + a.C));
        glVertex3f(static_cast<float>(X + a.S), 2.0f, static_cast<float>(Z + a.C));
        glTexCoord2f(static_cast<float>(1.0 + b.S), static_cast<float>(1.0 + b.C));
        glVertex3f(static_cast<float>(X + b.S), 2.0f, static_cast<float>(Z + b.C));
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(static_cast<float>(X), 2.0f, static_cast<float>(Z));
        glEnd();
    }
}

void DrawBlockTop(int BlockNumber)
{
    const double X = Blocks[BlockNumber].Center.X;
    const double Z = Blocks[BlockNumber].Center.Z;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, Textures[6]);
    if (TopCulled(X, Z))
        return;
    // Counter-clockwise seen from above, though its normal points down.
    glNormal3f(0.0f, -1.0f, 0.0f);
    glBegin(GL_POLYGON);
    glTexCoord2f(2.0f, 0.0f);
    glVertex3f(static_cast<float>(X - 1), 2.0f, static_cast<float>(Z + 1));
    glTexCoord2f(2.0f, 2.0f);
    glVertex3f(static_cast<float>(X + 1), 2.0f, static_cast<float>(Z + 1));
    glTexCoord2f(0.0f, 2.0f);
    glVertex3f(static_cast<float>(X + 1), 2.0f, static_cast<float>(Z - 1));
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(static_cast<float>(X - 1), 2.0f, static_cast<float>(Z - 1));
    glEnd();
}
