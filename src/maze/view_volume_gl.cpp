// The view volume of what is about to be drawn, read back from GL.
#include <GL/gl.h>

#include "maze/view_volume.h"

// Reads GL's current matrices, viewport and culling state and hands them to MakeViewVolume and
// MakeFaceCull, which do the arithmetic. A result describes the state at the time of the call, so
// it must be captured again after a matrix changes.
bool CaptureViewVolume(TViewVolume& Volume)
{
    GLdouble proj[16], model[16];
    GLint viewport[4];
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetIntegerv(GL_VIEWPORT, viewport);
    double pm[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0.0;
            // Row r of the projection times column c of the model-view, both column-major.
            for (int k = 0; k < 4; ++k)
                s += proj[k * 4 + r] * model[c * 4 + k];
            pm[c * 4 + r] = s;
        }
    return MakeViewVolume(pm, viewport[2], viewport[3], Volume);
}

bool CaptureFaceCull(TFaceCull& Cull)
{
    GLdouble proj[16], model[16];
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    GLint mode = GL_BACK, front = GL_CCW;
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    glGetIntegerv(GL_FRONT_FACE, &front);
    // With clockwise front faces culling counts as off, so MakeFaceCull returns false and no face
    // is left out.
    const bool enabled = glIsEnabled(GL_CULL_FACE) == GL_TRUE && front == GL_CCW;
    return MakeFaceCull(proj, model, enabled, mode == GL_FRONT || mode == GL_FRONT_AND_BACK,
                        mode == GL_BACK || mode == GL_FRONT_AND_BACK, Cull);
}
