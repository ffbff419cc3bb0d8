/*
 * Checks that SetCamera puts into OpenGL what ComputeCamera works out from the camera globals.
 * Each fog and matrix case fills those globals, calls SetCamera and reads the model-view matrix
 * back, then builds the expected one with gluLookAt from ComputeCamera's result. The fog state is
 * read back too. A second test covers a view number that has no camera.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include "camera_setup.h"
#include "support/gl_context.h"

namespace {

void ModelView(GLfloat m[16])
{
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
}

TEST(SetCameraGL, LooksAtTheComputedPointsAndSetsFog)
{
    TTestGLContext ctx(64, 64);
    struct {
        int view;
        bool full, fogOn;
        bool fog;
        // Compared only when fog is true. View 2 starts its fog at the chase distance, 700 * 0.005
        // = 3.5, and ends it 30 further on.
        float start, end;
    } const cases[] = {
        {1, true, true, true, 0, 30},
        {1, false, true, true, 0, 30},
        {2, true, true, true, 3.5f, 33.5f},
        {2, false, true, true, 3.5f, 33.5f},
        {3, true, true, false, 0, 0},
        {1, true, false, false, 0, 0},
        {2, false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        StartCamera();
        ViewMode = c.view;
        FullScreen = c.full;
        FogOn = c.fogOn;
        Walkers[0].Pos = {3, 0.68, 5};
        LookTarget[0] = 3.25f;
        LookTarget[1] = 0.5f;
        LookTarget[2] = 5.5f;
        ChaseEye = {3, 1.2, 1.5};
        // The tilt takes CamUp off the vertical, so view 1 needs different matrices for the full
        // screen, which uses CamUp, and the window, which uses (0, 1, 0).
        TiltCamera(20);
        SCOPED_TRACE(testing::Message() << "view " << c.view << (c.full ? " full" : " windowed")
                                        << (c.fogOn ? " fog" : " no fog"));

        // The frame before left the fog off and the model-view reset.
        glDisable(GL_FOG);
        // One context serves all the cases, so a range left by an earlier case could otherwise
        // pass for this one's.
        glFogf(GL_FOG_START, 0);
        glFogf(GL_FOG_END, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        SetCamera();
        GLfloat got[16];
        ModelView(got);

        const TLookAt cam = ComputeCamera();
        ASSERT_TRUE(cam.Valid);
        // gluLookAt multiplies the current matrix, so SetCamera's result has to be cleared first.
        glLoadIdentity();
        gluLookAt(cam.Eye.X, cam.Eye.Y, cam.Eye.Z, cam.Center.X, cam.Center.Y, cam.Center.Z,
                  cam.Up.X, cam.Up.Y, cam.Up.Z);
        GLfloat want[16];
        ModelView(want);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(got[i], want[i]) << i;

        EXPECT_EQ(glIsEnabled(GL_FOG), c.fog ? GL_TRUE : GL_FALSE);
        if (c.fog) {
            GLfloat start = -1, end = -1, colour[4] = {-1, -1, -1, -1};
            GLint mode = 0, hint = 0;
            glGetFloatv(GL_FOG_START, &start);
            glGetFloatv(GL_FOG_END, &end);
            glGetFloatv(GL_FOG_COLOR, colour);
            glGetIntegerv(GL_FOG_MODE, &mode);
            glGetIntegerv(GL_FOG_HINT, &hint);
            EXPECT_FLOAT_EQ(start, c.start);
            EXPECT_FLOAT_EQ(end, c.end);
            EXPECT_EQ(mode, GL_LINEAR);
            EXPECT_EQ(hint, GL_NICEST);
            EXPECT_EQ(colour[0], 0);
            EXPECT_EQ(colour[1], 0);
            EXPECT_EQ(colour[2], 0);
            EXPECT_EQ(colour[3], 1);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST(SetCameraGL, NoViewLeavesTheMatrixAlone)
{
    TTestGLContext ctx(64, 64);
    StartCamera();
    ViewMode = 0;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    SetCamera();
    GLfloat m[16];
    ModelView(m);
    // Elements 0, 5, 10 and 15 are the diagonal of the identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

}  // namespace
