// The timer handler (the simulation tick, then the frame), the fixed drawing
// state and the frame with its pacing.

#include <GL/gl.h>
#include <GL/glu.h>

#include "app/frmgl.h"
#include "app/frame_dump.h"
#include "input/input.h"
#include "app/screenshot.h"
#include "camera/camera.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/overlays.h"
#include "sim/sim.h"
#include "walkers/walker.h"
#include "walkers/walker_draw.h"

void TfrmGL::Timer1Timer()
{
    if (!SimTick()) {
        // Nothing was built; the first tick ends the program.
        PlatCloseWindow();
        return;
    }
    FormResize();
}

void TfrmGL::FormResize()
{
    if (!Timer1.Enabled)
        return;
    int w = 0, h = 0;
    PlatGetClientSize(w, h);

    // The stencil buffer is never used: clearing it with the depth buffer
    // lets the rasterizer fill whole depth-stencil words instead of masking
    // each one.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (DrawEverything ? 0 : GL_STENCIL_BUFFER_BIT));
    glEnable(GL_DEPTH_TEST);
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_SPECULAR, white);
    const GLfloat shininess = 50;
    glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glPolygonMode(GL_FRONT, GL_FILL);
    glEnable(GL_CULL_FACE);
    glEnable(GL_NORMALIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A minimised window (height 0) gives a non-finite aspect; the frame is
    // then meaningless but harmless.
    gluPerspective(60, static_cast<double>(w) / static_cast<double>(h), 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    SetCamera();
    PlatInvalidate();
}

void TfrmGL::FormPaint()
{
    if (MapMissing || !Timer1.Enabled)
        return;

    if (MirrorFloor && ViewMode != 3) {
        // The scene mirrored in the floor plane, seen through the translucent floor.
        glPushMatrix();
        glScalef(1, -1, 1);
        glCullFace(GL_FRONT);
        DrawMaze();
        for (int i = 0; i < WalkerCount; ++i)
            DrawWalker(i, false);
        glPopMatrix();
    }

    if (ViewMode == 3)
        glCullFace(GL_BACK);
    else
        glDisable(GL_CULL_FACE);

    DrawMaze();
    // The maze holds most of the frame's pixels and the figures most of its
    // vertices: handing the maze to the rasterizer now lets it fill while this
    // thread sends the figures. With the reflective floor, measured, splitting
    // the frame costs the rasterizer more than the overlap saves.
    if (!(MirrorFloor && ViewMode != 3))
        glFlush();
    for (int i = 0; i < WalkerCount; ++i)
        DrawWalker(i, true);

    DrawStars();
    if (ShowMap)
        DrawOverheadMap();
    else if (ViewMode == 3)
        DrawCompass();

    ResetTo2D();
    CaptureScreenshot();

    // Finish the drawing before the wait, so that the swap follows the
    // deadline at once instead of after however long the frame takes.
    glFinish();
    WaitForFrameTime();
    glFinish();
    DumpFrameIfWanted(DemoTick);
    // Words for the player go over the frame on screen only: the pictures
    // saved and the frames compared with a playback are the game's alone.
    DrawMessage();
    PlatSwapBuffers(DeviceContext);
    LastFrameTick = FrameTick;
    InputFramePresented();
    FinishScreenshot();
}

void ResetTo2D()
{
    SetFlatState();
}

bool PacingDone(int32_t Diff)
{
    // A zero difference divides to infinity and keeps waiting; a negative one
    // (a clock that went back) ends the wait.
    return 1000.0 / static_cast<double>(Diff) <= 30.0;
}

void WaitForFrameTime()
{
    // A timedemo presents each frame as soon as it is drawn.
    if (InputNoPacing()) {
        FrameTick = PlatTickCount();
        return;
    }
    for (;;) {
        FrameTick = PlatTickCount();
        int32_t diff = static_cast<int32_t>(FrameTick - LastFrameTick);
        if (PacingDone(diff))
            return;
        // Sleep until about a millisecond before the frame is due, then poll,
        // so that the wait does not hold a processor busy.
        if (diff >= 0 && diff < 33)
            PlatSleep(static_cast<unsigned>(33 - diff));
        else
            PlatYield();
    }
}
