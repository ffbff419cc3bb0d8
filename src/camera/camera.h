// Rotation math, the three views with projection and fog, mouse look and the
// third-person camera clearance.
#pragma once

#include <cstdint>

#include "common/types.h"

struct TQuat {
    double w, x, y, z;
};

double VecLength(const TVec3& v);
TQuat QuatMultiply(const TQuat& p, const TQuat& q);
// Turns v in place about axis by angle degrees (right-hand rule).
void RotateAboutAxis(TVec3& v, const TVec3& axis, double angle);
// Heading of (x, z) in degrees from +x toward +z, in (-90, 270).
double HeadingDegrees(double x, double z);

extern TVec3 WorldUp;
extern float WindowedUp[3];
extern TVec3 CamUp;
extern TVec3 CamSide;
extern TVec3 CamForward;
extern double Pitch;       // degrees; positive looks down
extern double PitchLimit;  // 55 in views 1 and 3, 85 in view 2
extern float LookTarget[3];
extern float EyeHeight;    // eased copy of the player's GroundY
extern TVec3 ChaseEye;     // third-person eye in full-screen
extern double CamDistance;        // in lengths of CamForward
extern double CamDistanceTarget;  // 200..5000
extern float TopViewHeight;       // 4..80
extern float FogStart, FogEnd;
extern double ForwardLength;      // length of CamForward, fixed at start-up
extern int32_t LastMouseX, LastMouseY;

// The three points handed to gluLookAt by SetCamera, and whether it is called.
struct TLookAt {
    bool Valid;
    TVec3 Eye, Center, Up;
};

// Sets PitchLimit and the fog distances for the current view and returns the
// camera; the part of SetCamera that needs no GL.
TLookAt ComputeCamera();

// PitchLimit, gluLookAt for the current view, fog distances and fog state.
// Called by FormResize on every tick.
void SetCamera();

// Level camera along the player's Move; Pitch 0. Called by start-up and F10.
void ResetCameraVectors();

// Brings Pitch back within PitchLimit, turning CamUp and CamForward to match.
void ClampPitch();

// V key: next view, its pitch limit, ClampPitch.
void NextView();

// Numpad - (109) and numpad + (107): top-view height or third-person distance.
void ZoomKey(int KeyCode);

// FormMouseMove's work: turn, tilt, facing and the cursor wrap at the screen's
// edges; does nothing unless FullScreen.
void MouseLook(int X, int Y);

// Places ChaseEye and shortens CamDistance while the eye lies in the maze's
// solid parts. Called by Timer1Timer in view 2.
void ClearChaseEye();
bool EyeInCell(int32_t c, double x, double y, double z);
bool EyeOverBlocks(double x, double y, double z);

void ResetCameraGlobals();
