// The three views: camera points, pitch limit and fog distances, the pitch
// clamp, the V key and the numpad zoom keys. No GL here.
#include <cmath>

#include "camera/camera.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "walkers/walker.h"

namespace {

TVec3 Widen(const float v[3])
{
    return {v[0], v[1], v[2]};
}

// Third-person fog starts at the camera's distance from the player.
float ChaseDistance()
{
    const double x = CamDistance * CamForward.X;
    const double y = CamDistance * CamForward.Y;
    const double z = CamDistance * CamForward.Z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

}  // namespace

TLookAt ComputeCamera()
{
    const TWalker& p = Walkers[LocalWalker];
    TLookAt cam{};
    switch (ViewMode) {
    case 1:
        PitchLimit = 55;
        cam.Valid = true;
        cam.Eye = p.Pos;
        cam.Center = Widen(LookTarget);
        cam.Up = FullScreen ? CamUp : Widen(WindowedUp);
        FogStart = 0;
        FogEnd = 30;
        break;
    case 2: {
        PitchLimit = 85;
        cam.Valid = true;
        if (FullScreen) {
            cam.Eye = ChaseEye;
            cam.Center = {LookTarget[0], EyeHeight, LookTarget[2]};
            cam.Up = WorldUp;
        } else {
            // Windowed: a fixed height above the floor along the travel
            // direction, unaffected by mouse look and the clearance search.
            cam.Eye = {p.Pos.X - CamDistance * p.Move.X, 2.68 - CamDistance * p.Move.Y,
                       p.Pos.Z - CamDistance * p.Move.Z};
            cam.Center = {LookTarget[0], 0.68, LookTarget[2]};
            cam.Up = Widen(WindowedUp);
        }
        const float d = ChaseDistance();
        FogStart = d;
        FogEnd = static_cast<float>(static_cast<double>(d) + 30.0);
        break;
    }
    case 3:
        // Straight down on the player with -z at the top of the screen.
        PitchLimit = 55;
        cam.Valid = true;
        cam.Eye = {p.Pos.X, TopViewHeight, p.Pos.Z};
        cam.Center = Widen(LookTarget);
        cam.Up = {0, 0, -1};
        break;
    default:
        break;
    }
    return cam;
}

void ResetCameraVectors()
{
    CamUp = WorldUp;
    CamSide = Walkers[LocalWalker].Move;
    CamForward = Walkers[LocalWalker].Move;
    Pitch = 0;
    RotateAboutAxis(CamSide, WorldUp, -90);
}

void ClampPitch()
{
    if (std::fabs(Pitch) <= PitchLimit)
        return;
    // The limit with Pitch's sign; turning by the excess about CamSide undoes
    // the part of the tilt beyond the limit.
    const double t = std::fabs(Pitch) * PitchLimit / Pitch;
    RotateAboutAxis(CamUp, CamSide, Pitch - t);
    RotateAboutAxis(CamForward, CamSide, Pitch - t);
    Pitch = t;
}

void NextView()
{
    ViewMode = ViewMode == 3 ? 1 : ViewMode + 1;
    // View 3 keeps the old limit until the next SetCamera.
    if (ViewMode == 1)
        PitchLimit = 55;
    else if (ViewMode == 2)
        PitchLimit = 85;
    ClampPitch();
}

void ZoomKey(int KeyCode)
{
    if (KeyCode != VKEY_SUBTRACT && KeyCode != VKEY_ADD)
        return;
    if (ViewMode == 3) {
        if (KeyCode == VKEY_SUBTRACT)
            TopViewHeight += 1;
        else
            TopViewHeight -= 1;
        if (TopViewHeight > 80)
            TopViewHeight = 80;
        if (TopViewHeight < 4)
            TopViewHeight = 4;
    } else if (ViewMode == 2) {
        // Farther is eased by the tick; closer is immediate, even below the
        // lower bound for the moment before the clamp.
        if (KeyCode == VKEY_SUBTRACT) {
            CamDistanceTarget += 50;
        } else {
            CamDistanceTarget -= 50;
            CamDistance = CamDistanceTarget;
        }
        if (CamDistanceTarget > 5000)
            CamDistanceTarget = 5000;
        if (CamDistanceTarget < 200)
            CamDistanceTarget = 200;
    }
}
