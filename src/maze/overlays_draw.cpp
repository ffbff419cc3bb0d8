// Drawing of the stars, the overhead map and the compass.
#include <GL/gl.h>
#include <GL/glu.h>

#include "camera/camera.h"
#include "maze/maze.h"
#include "maze/draw_index.h"
#include "maze/maze_draw.h"
#include "maze/overlays.h"
#include "maze/view_volume.h"
#include "platform/platform.h"
#include "walkers/walker.h"

namespace {

// The arrow's half width, as the nearest single-precision value to 2/3.
constexpr float TwoThirds = 2.0f / 3.0f;

// The arrow shared by the compass and the map's player marker, pointing up.
void DrawArrow()
{
    glColor4f(1.0f, 1.0f, 1.0f, 0.8f);
    glBegin(GL_TRIANGLES);
    glVertex2f(-TwoThirds, -1.0f);
    glVertex2f(TwoThirds, -1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
}

}  // namespace

void SetFlatState()
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_CULL_FACE);
    int w = 0, h = 0;
    PlatGetClientSize(w, h);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = static_cast<double>(w) / static_cast<double>(h);
    gluOrtho2D(-40.0 * aspect, 40.0 * aspect, -40.0, 40.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void DrawStars()
{
    glDisable(GL_FOG);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glPointSize(2.0f);
    glEnable(GL_POINT_SMOOTH);
    glColor3f(1.0f, 1.0f, 1.0f);
    for (const TVec3& s : Stars) {
        glBegin(GL_POINTS);
        glVertex3f(static_cast<float>(s.X), static_cast<float>(s.Y), static_cast<float>(s.Z));
        glEnd();
    }
}

void DrawCompass()
{
    SetFlatState();
    const TVec3& move = Walkers[LocalWalker].Move;
    glPushMatrix();
    // Turned so that, seen from the top view (-z up), the arrow points along
    // the player's travel, two units out from the centre.
    glRotatef(static_cast<float>(-HeadingDegrees(move.X, move.Z) - 90.0), 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, 2.0f, 0.0f);
    DrawArrow();
    glPopMatrix();
}

void DrawOverheadMap()
{
    SetFlatState();
    DrawArrow();  // the player, at the centre and pointing up
    const TWalker& player = Walkers[LocalWalker];
    glPushMatrix();
    // World (x, z) is drawn at (z, x); turn the map so that the travel
    // direction points up and the player sits at the centre.
    glRotatef(static_cast<float>(HeadingDegrees(player.Move.X, player.Move.Z)), 0.0f, 0.0f, 1.0f);
    glTranslatef(static_cast<float>(-player.Pos.Z), static_cast<float>(-player.Pos.X), 0.0f);
    DrawMapCells();
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    glPointSize(4.0f);
    glBegin(GL_POINTS);
    for (int i = 0; i < WalkerCount; ++i)
        if (i != LocalWalker)
            glVertex2f(static_cast<float>(Walkers[i].Pos.Z), static_cast<float>(Walkers[i].Pos.X));
    glEnd();
    glPopMatrix();
}

// A map point (horizontal, vertical), computed in double and sent as floats.
static void MapVertex(double H, double V)
{
    glVertex2f(static_cast<float>(H), static_cast<float>(V));
}

namespace {

// Floor square, walls and pillar of cell n on the map.
void DrawMapCell(int n)
{
    const TCell& cell = Cells[static_cast<size_t>(n)];
    const double X = cell.Center.X;
    const double Z = cell.Center.Z;
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    glBegin(GL_QUADS);
    MapVertex(Z + 1, X - 1);
    MapVertex(Z + 1, X + 1);
    MapVertex(Z - 1, X + 1);
    MapVertex(Z - 1, X - 1);
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    glBegin(GL_LINES);
    if (cell.Faces[1]) {
        MapVertex(Z - 1, X - 1);
        MapVertex(Z - 1, X + 1);
    }
    if (cell.Faces[2]) {
        MapVertex(Z - 1, X + 1);
        MapVertex(Z + 1, X + 1);
    }
    if (cell.Faces[3]) {
        MapVertex(Z + 1, X - 1);
        MapVertex(Z + 1, X + 1);
    }
    if (cell.Faces[4]) {
        MapVertex(Z - 1, X - 1);
        MapVertex(Z + 1, X - 1);
    }
    glEnd();
    if (cell.HasPillar) {
        // A closed circle: ring point 50 repeats point 0.
        glBegin(GL_LINE_STRIP);
        for (const TPillarPoint& p : PillarRing)
            MapVertex(Z + p.C, X + p.S);
        glEnd();
    }
}

}  // namespace

void DrawMapCells()
{
    // The map shows every cell; those wholly outside the window's turned
    // rectangle are skipped, in map coordinates (z, x) at depth 0.
    TViewVolume vol;
    if (DrawEverything || !CaptureViewVolume(vol)) {
        for (int n = 1; n <= CellCount; ++n)
            DrawMapCell(n);
        return;
    }
    auto cell = [&](int n) {
        const TVec3& c = Cells[static_cast<size_t>(n)].Center;
        if (!BoxOutside(vol, {{c.Z - 1.0, c.X - 1.0, 0.0}, {c.Z + 1.0, c.X + 1.0, 0.0}}))
            DrawMapCell(n);
    };
    TBox rect;
    if (!DrawIndexCurrent()) {
        for (int n = 1; n <= CellCount; ++n)
            cell(n);
        return;
    }
    if (!SlabBounds(vol, 2, -0.01, 0.01, rect))
        return;
    // The rectangle's horizontal is world z, its vertical world x.
    ForEachCellIn(MapWindowFor(rect.Min[1], rect.Max[1], rect.Min[0], rect.Max[0]), cell);
}
