// The camera's globals.
#include "camera/camera.h"

// Camera state shared by the view, mouse look and chase code, zero until set up.
TVec3 WorldUp{0, 0, 0};
float WindowedUp[3] = {0, 0, 0};
TVec3 CamUp{0, 0, 0};
TVec3 CamSide{0, 0, 0};
TVec3 CamForward{0, 0, 0};
double Pitch = 0;
double PitchLimit = 0;
float LookTarget[3] = {0, 0, 0};
float EyeHeight = 0;
TVec3 ChaseEye{0, 0, 0};
double CamDistance = 0;
double CamDistanceTarget = 0;
float TopViewHeight = 0;
float FogStart = 0, FogEnd = 0;
double ForwardLength = 0;
int32_t LastMouseX = 0, LastMouseY = 0;

// Repeats the initial values above; a global missing here would survive a reset. Set WorldUp again
// before ResetCameraVectors, which copies it into CamUp and turns CamSide about it.
void ResetCameraGlobals()
{
    WorldUp = {0, 0, 0};
    WindowedUp[0] = WindowedUp[1] = WindowedUp[2] = 0;
    CamUp = CamSide = CamForward = {0, 0, 0};
    Pitch = PitchLimit = 0;
    LookTarget[0] = LookTarget[1] = LookTarget[2] = 0;
    EyeHeight = 0;
    ChaseEye = {0, 0, 0};
    CamDistance = CamDistanceTarget = 0;
    TopViewHeight = 0;
    FogStart = FogEnd = 0;
    ForwardLength = 0;
    LastMouseX = LastMouseY = 0;
}
