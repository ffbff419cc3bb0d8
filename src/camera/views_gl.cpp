// SetCamera: the view's gluLookAt and the fog.
#include <GL/gl.h>
#include <GL/glu.h>

#include "camera/camera.h"
#include "common/settings.h"

namespace {

const GLfloat FogColor[4] = {0, 0, 0, 1};

}  // namespace

void SetCamera()
{
    const TLookAt cam = ComputeCamera();
    if (cam.Valid)
        gluLookAt(cam.Eye.X, cam.Eye.Y, cam.Eye.Z, cam.Center.X, cam.Center.Y, cam.Center.Z,
                  cam.Up.X, cam.Up.Y, cam.Up.Z);
    // The top view never has fog; otherwise the frame's reset left it off.
    if (FogOn && ViewMode != 3) {
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glHint(GL_FOG_HINT, GL_NICEST);
        glFogf(GL_FOG_START, FogStart);
        glFogf(GL_FOG_END, FogEnd);
        glFogfv(GL_FOG_COLOR, FogColor);
    }
}
