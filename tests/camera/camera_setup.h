// Start-up camera state for the camera tests: the player at a known spot
// walking along +z, the camera level behind its travel direction.
#pragma once

#include <cmath>
#include <numbers>

#include "app/reset.h"
#include "camera/camera.h"
#include "common/settings.h"
#include "walkers/walker.h"

inline void StartCamera()
{
    ResetAllGlobals();
    ViewMode = 1;
    FogOn = true;
    FullScreen = true;
    WalkerCount = 1;
    Walkers[0].Pos = {1, 0.68, 1};
    Walkers[0].Move = {0, 0, 0.005};
    Walkers[0].Face = {0, 0.005};
    Walkers[0].GroundY = 0.68;
    WorldUp = {0, 1, 0};
    WindowedUp[0] = 0;
    WindowedUp[1] = 1;
    WindowedUp[2] = 0;
    ResetCameraVectors();
    PitchLimit = 55;
    ForwardLength = VecLength(CamForward);
    CamDistance = CamDistanceTarget = 700;
    TopViewHeight = 42;
    EyeHeight = 0.68f;
    LookTarget[0] = 1;
    LookTarget[1] = 0.68f;
    LookTarget[2] = 1.005f;
}

// Tilts the camera down by p degrees the way mouse look does, unclamped.
inline void TiltCamera(double p)
{
    Pitch += p;
    RotateAboutAxis(CamUp, CamSide, -p);
    RotateAboutAxis(CamForward, CamSide, -p);
}

// How far v points below the horizon, in degrees.
inline double DownAngle(const TVec3& v)
{
    return std::asin(-v.Y / VecLength(v)) * 180 / std::numbers::pi;
}

inline double Rad(double degrees)
{
    return degrees * std::numbers::pi / 180;
}
