// Mouse look: turn, tilt, the player's facing and the cursor wrap.
#include <cmath>
#include <cstdint>

#include "camera/camera.h"
#include "common/settings.h"
#include "common/cursor.h"
#include "walkers/walker.h"

void MouseLook(int X, int Y)
{
    if (!FullScreen)
        return;

    // A third of a degree per pixel; right turns right, down tilts down.
    const double a = static_cast<double>(static_cast<int64_t>(X) - LastMouseX) / 3;
    LastMouseX = X;
    RotateAboutAxis(CamUp, WorldUp, -a);
    RotateAboutAxis(CamSide, WorldUp, -a);
    RotateAboutAxis(CamForward, WorldUp, -a);

    const double b = static_cast<double>(static_cast<int64_t>(Y) - LastMouseY) / 3;
    Pitch += b;
    LastMouseY = Y;
    RotateAboutAxis(CamUp, CamSide, -b);
    RotateAboutAxis(CamForward, CamSide, -b);

    ClampPitch();

    // The player faces the camera's horizontal direction. A camera without a
    // horizontal part (never set up) leaves the facing alone rather than NaN.
    const double h = std::sqrt(CamForward.X * CamForward.X + CamForward.Z * CamForward.Z);
    if (h > 0) {
        PlayerControls->Face.X = CamForward.X / h * ForwardLength;
        PlayerControls->Face.Z = CamForward.Z / h * ForwardLength;
    }

    // Near an edge the cursor jumps toward the other side; the stored
    // position moves with it so the jump counts as no movement.
    int w = 0, hgt = 0;
    ReadScreenSize(w, hgt);
    int px = 0, py = 0;
    ReadCursorPos(px, py);
    if (px > w - 50) {
        LastMouseX = px - w + 100;
        WarpCursorPos(LastMouseX, py);
    } else if (px < 50) {
        LastMouseX = px + w - 100;
        WarpCursorPos(LastMouseX, py);
    }
    ReadCursorPos(px, py);
    if (py > hgt - 50) {
        LastMouseY = py - hgt + 100;
        WarpCursorPos(px, LastMouseY);
    } else if (py < 50) {
        LastMouseY = py + hgt - 100;
        WarpCursorPos(px, LastMouseY);
    }
}
