// Drawing of a walker as a jointed figure of balls and tubes, posed by its
// swing and spread angles and turned to its facing.
#include <GL/gl.h>

#include <cmath>

#include "camera/camera.h"
#include "common/settings.h"
#include "maze/maze_draw.h"
#include "maze/view_volume.h"
#include "walkers/meshes.h"
#include "walkers/walker.h"
#include "walkers/walker_draw.h"

namespace {

constexpr float Unit = static_cast<float>(BodyUnit);
// How far behind the player light 0 goes for the figures, per unit of facing.
constexpr double LightShift = 17.0 / 52.0 * 3000.0;

void Translate(double x, double y, double z)
{
    glTranslatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void Scale(double x, double y, double z)
{
    glScalef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void Rotate(double angle, double x, double y, double z)
{
    glRotatef(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y),
              static_cast<float>(z));
}

// The bending limb of a side: the forward arm and the backward leg.
bool LimbBends(double swing, int side)
{
    return (swing > 0 && side == 1) || (swing < 0 && side == 2);
}

// Every piece of a figure, in any pose, lies within 0.8 of the head's centre
// (the feet reach 9.5 units of BodyUnit); a box of 1.0 each way holds it.
bool FigureOutsideView(const TVec3& head)
{
    TViewVolume vol;
    if (DrawEverything || !CaptureViewVolume(vol))
        return false;
    const TBox box{{head.X - 1.0, head.Y - 1.0, head.Z - 1.0}, {head.X + 1.0, head.Y + 1.0, head.Z + 1.0}};
    return BoxOutside(vol, box);
}

}  // namespace

void SetPartColor(int w, int k)
{
    if (w < 0 || w >= MaxWalkers || k < 1 || k > 4)
        return;
    const TColor4& c = Walkers[w].PartColor[k];
    glColor3f(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
}

void DrawWalker(int w, bool FullDetail)
{
    if (w < 0 || w >= MaxWalkers)
        return;
    const TWalker& W = Walkers[w];
    // The player's own torso would block the view from its eyes and clutter
    // the top view; it is drawn only in the third-person view.
    const bool withTorso = ViewMode == 2 || w != LocalWalker;

    // The figures are lit from behind the player; the mirror pass takes the
    // shift back so that its light stays above the player.
    if (w == LocalWalker) {
        LightPosition[0] = static_cast<float>(LightPosition[0] - LightShift * W.Face.X);
        LightPosition[2] = static_cast<float>(LightPosition[2] - LightShift * W.Face.Z);
        if (!FullDetail) {
            LightPosition[0] = static_cast<float>(LightPosition[0] + LightShift * W.Face.X);
            LightPosition[2] = static_cast<float>(LightPosition[2] + LightShift * W.Face.Z);
        }
    }
    // A figure wholly outside the view volume cannot reach a pixel; the light
    // shift above still happens, as it lights the figures drawn after it.
    if (FigureOutsideView(W.Pos))
        return;

    // A figure is opaque (its colours have alpha 1): without blending the
    // rasterizer writes its pixels without reading them first.
    const bool blend = !DrawEverything && glIsEnabled(GL_BLEND) == GL_TRUE;
    if (blend)
        glDisable(GL_BLEND);
    glPushMatrix();
    SetupLight();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT, GL_SPECULAR, white);

    // Figure frame: origin at the head centre, +x along Face, +z to the right.
    Translate(W.Pos.X, W.Pos.Y, W.Pos.Z);
    Rotate(-HeadingDegrees(W.Face.X, W.Face.Z), 0, 1, 0);

    // Head.
    SetPartColor(w, 1);
    DrawBall(FullDetail);

    // Torso: the tube flattened front to back, hanging from the neck.
    glPushMatrix();
    Translate(0, -Unit, 0);
    Scale(0.5, 0.75, 0.75);
    SetPartColor(w, 2);
    if (withTorso)
        DrawTube(FullDetail);
    glPopMatrix();

    // Flat balls closing the torso at the shoulders and the hips.
    glPushMatrix();
    Translate(0, -Unit, 0);
    glPushMatrix();
    Scale(1, 0.5, 1.5);
    if (withTorso)
        DrawBall(FullDetail);
    glPopMatrix();
    Translate(0, -51.0 / 208.0, 0);
    glPushMatrix();
    Scale(1, 0.5, 1.5);
    if (withTorso)
        DrawBall(FullDetail);
    glPopMatrix();
    glPopMatrix();

    // Arms: side 1 on the right; side 2 is the same steps in the frame turned
    // half round, which puts it on the left and reverses its rotations.
    glPushMatrix();
    Translate(0, -Unit, 0);
    for (int s = 1; s <= 2; ++s) {
        const double sign = s == 1 ? 1.0 : -1.0;
        glPushMatrix();
        SetPartColor(w, 3);
        Translate(0, 0, 17.0 / 104.0);
        Scale(0.6, 0.6, 0.6);
        Rotate(W.SwingAngle, 0, 0, 1);
        DrawBall(FullDetail);  // shoulder joint
        glPushMatrix();
        Scale(0.3, 2, 0.3);
        Scale(1, 0.4, 1);
        DrawTube(FullDetail);  // upper arm
        glPopMatrix();
        Translate(0, -17.0 / 65.0, 0);
        if (LimbBends(W.SwingAngle, s))
            Rotate(std::fabs(W.SwingAngle) * sign * 1.6, 0, 0, 1);
        DrawBall(FullDetail);  // elbow
        glPushMatrix();
        Scale(0.3, 2, 0.3);
        Scale(1, 0.4, 1);
        DrawTube(FullDetail);  // forearm
        glPopMatrix();
        SetPartColor(w, 4);
        Translate(0, -17.0 / 65.0, 0);
        Scale(1.4, 1.4, 0.8);
        DrawBall(FullDetail);  // hand
        glPopMatrix();
        Rotate(180, 0, 1, 0);
    }
    glPopMatrix();

    // Legs, from the hip line, turned the same way for side 2.
    glPushMatrix();
    Translate(0, -153.0 / 416.0, 0);
    for (int s = 1; s <= 2; ++s) {
        const double sign = s == 1 ? 1.0 : -1.0;
        glPushMatrix();
        SetPartColor(w, 3);
        Translate(0, 0, 17.0 / 208.0);
        Scale(0.6, 0.6, 0.6);
        Rotate(-W.SwingAngle, 0, 0, 1);
        Rotate(-W.SpreadAngle, 1, 0, 0);
        glPushMatrix();
        Scale(0.8, 0.8, 0.8);
        DrawBall(FullDetail);  // hip joint
        glPopMatrix();
        glPushMatrix();
        Scale(0.3, 0.8, 0.3);
        DrawTube(FullDetail);  // thigh
        glPopMatrix();
        Translate(0, -51.0 / 208.0, 0);
        glPushMatrix();
        Scale(0.8, 0.8, 0.8);
        DrawBall(FullDetail);  // knee
        glPopMatrix();
        if (LimbBends(W.SwingAngle, s))
            Rotate(-std::fabs(W.SwingAngle) * sign, 0, 0, 1);
        glPushMatrix();
        Scale(0.3, 0.8, 0.3);
        DrawTube(FullDetail);  // shin
        glPopMatrix();
        SetPartColor(w, 4);
        // The sign keeps the foot pointing forward on the turned side.
        Translate(sign * 17.0 / 208.0, -51.0 / 208.0, 0);
        Scale(2, 0.6, 1);
        DrawBall(FullDetail);  // foot
        glPopMatrix();
        Rotate(180, 0, 1, 0);
    }
    glPopMatrix();

    DisableLight();
    glPopMatrix();
    if (blend)
        glEnable(GL_BLEND);
}
