#include "common/settings.h"

#include <cmath>

int32_t ViewMode = 0;
bool FogOn = false;
bool Textured = false;
bool MirrorFloor = false;
bool ShowMap = false;
bool FullScreen = false;
float StepLength = 0.0f;
float TurnStep = 0.0f;

int64_t RoundHalfEven(double v)
{
    // nearbyint follows the current rounding mode, which is round-to-nearest-even
    // unless someone changed it; rint-family is exact for halves.
    return static_cast<int64_t>(std::nearbyint(v));
}

void ResetCommonGlobals()
{
    ViewMode = 0;
    FogOn = false;
    Textured = false;
    MirrorFloor = false;
    ShowMap = false;
    FullScreen = false;
    StepLength = 0.0f;
    TurnStep = 0.0f;
}
